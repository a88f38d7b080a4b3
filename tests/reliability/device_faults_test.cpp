// Faults of the display and the sound output while a movie plays: a display
// device lost for a while and then back, one lost for good, no sound system
// at all, and an output that refuses or never returns its buffers. Playback
// and the page-flip loop go on (or end quietly), the failure is recorded in
// the device's result fields, and stop and dispose return promptly.
#include <gtest/gtest.h>
#include <velmora/velmora.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "api/stereo_control.h"
#include "audio/wave_playing.h"
#include "fakes/fake_display.h"
#include "fakes/fake_wave_out.h"
#include "media/fixtures.h"
#include "reliability/reliability_support.h"

namespace velmora::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr uintptr_t kFakeWindow = 42;
// Longest a stop, a seek or a disposal may take while a device misbehaves.
constexpr auto kPrompt = 2s;

template <typename Call>
Clock::duration Timed(Call call) {
  const Clock::time_point start = Clock::now();
  call();
  return Clock::now() - start;
}

bool WaitFor(const std::function<bool()>& done, Clock::duration timeout) {
  const Clock::time_point deadline = Clock::now() + timeout;
  while (!done()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

CWavePlaying* AudioDevice(VelmoraHandle handle) {
  return reinterpret_cast<CStereoControl*>(handle)->audioDevice.load();
}

// A movie with sound, opened and playing.
VelmoraHandle PlayMovie(uintptr_t window) {
  VelmoraHandle handle = VelmoraCreateNew(window);
  const std::u16string movie = Utf16(H264AacKeyEverySecondMkv());
  VelmoraPlayerOpen(handle, movie.c_str());
  EXPECT_EQ(VelmoraPlayerIsOpened(handle), 1);
  VelmoraPlayerPlay(handle);
  return handle;
}

// The pictures go on: the position moves on by `ms` within a generous time.
void ExpectPositionMovesOn(VelmoraHandle handle, int64_t ms) {
  const int64_t from = VelmoraPlayerGetCurrentPlayingTime(handle);
  EXPECT_TRUE(WaitFor([&] { return VelmoraPlayerGetCurrentPlayingTime(handle) >= from + ms; }, 10s))
      << "position stayed near " << VelmoraPlayerGetCurrentPlayingTime(handle);
}

TEST(DisplayFault, ADeviceLostForAWhileComesBackAndTheMovieNeverStops) {
  FakeDisplay display;
  display.SetPresentDelay(4ms);
  FakeWaveOut output;
  FakeSpeaker speaker(output);
  VelmoraHandle handle = PlayMovie(kFakeWindow);
  VelmoraStereoStart(handle);
  auto drawsAPicture = [&](int device) {
    const auto presents = display.Presents();
    return !presents.empty() && presents.back().textureId != 0 &&
           presents.back().deviceId == device;
  };
  ASSERT_TRUE(WaitFor([&] { return drawsAPicture(1); }, 10s));

  // Lost for a few hundred polls, then ready to be made anew.
  std::vector<DisplayResult> answers(300, DisplayResult::kDeviceLost);
  answers.push_back(DisplayResult::kDeviceNotReset);
  display.ScriptCooperativeLevel(answers);
  display.ScriptPresents({DisplayResult::kDeviceLost});
  ASSERT_TRUE(WaitFor([&] { return display.DevicesCreated() == 2; }, 10s));
  // The engine kept playing meanwhile, and the new device shows it.
  ExpectPositionMovesOn(handle, 200);
  EXPECT_TRUE(WaitFor([&] { return drawsAPicture(2); }, 10s));

  // Lost for good: the loop waits in the flip, and stopping ends the wait.
  display.ScriptCooperativeLevel({DisplayResult::kDeviceLost});
  display.ScriptPresents({DisplayResult::kDeviceLost});
  std::this_thread::sleep_for(200ms);
  ExpectPositionMovesOn(handle, 200);
  EXPECT_LT(Timed([&] { VelmoraStereoStop(handle); }), kPrompt);
  EXPECT_EQ(VelmoraStereoIsStarted(handle), 0);
  EXPECT_LT(Timed([&] { VelmoraDispose(handle); }), kPrompt);
  EXPECT_EQ(display.LiveDevices(), 0);
  EXPECT_EQ(display.Misuses(), std::vector<std::string>{});
}

TEST(SoundFault, NoSoundSystemAtAllLeavesTheMovieSilentAndPlaying) {
  setenv("SDL_AUDIODRIVER", "velmora-no-such-driver", 1);
  VelmoraHandle handle = PlayMovie(0);
  ExpectPositionMovesOn(handle, 600);
  ASSERT_TRUE(WaitFor([&] { return AudioDevice(handle) != nullptr; }, 10s));
  // The device stays in place, closed, with the failure recorded.
  const CWavePlaying* device = AudioDevice(handle);
  EXPECT_EQ(device->state, CWavePlaying::kClosed);
  EXPECT_EQ(device->lastResult, MMSYSERR_NODRIVER);
  EXPECT_STREQ(device->lastErrorText, "No device driver is present.");
  // The volume calls find no output to act on.
  VelmoraPlayerMute(handle, 1);
  VelmoraPlayerSetVolume(handle, 1000);
  VelmoraPlayerMute(handle, 0);
  EXPECT_EQ(VelmoraPlayerGetVolume(handle), 0);

  EXPECT_LT(Timed([&] { VelmoraPlayerStop(handle); }), kPrompt);
  EXPECT_LT(Timed([&] { VelmoraDispose(handle); }), kPrompt);
  unsetenv("SDL_AUDIODRIVER");
}

TEST(SoundFault, AnOutputThatRefusesEveryBufferDropsTheSoundOnly) {
  FakeWaveOut output;
  output.Fail(WaveCall::Write, MMSYSERR_NOMEM, FakeWaveOut::kAlways);
  VelmoraHandle handle = PlayMovie(0);
  ExpectPositionMovesOn(handle, 1000);
  ASSERT_NE(AudioDevice(handle), nullptr);
  EXPECT_EQ(AudioDevice(handle)->lastResult, MMSYSERR_NOMEM);
  EXPECT_STREQ(AudioDevice(handle)->lastErrorText, "Unable to allocate or lock memory.");
  EXPECT_GT(output.CallCount(WaveCall::Write), 10u);
  EXPECT_TRUE(output.Written().empty());
  EXPECT_LT(Timed([&] { VelmoraDispose(handle); }), kPrompt);
  EXPECT_FALSE(output.IsOpen());
}

// Each write then waits out its time-out for a free buffer and drops its
// sound, which paces the audio stage and, through the shared demux loop, the
// pictures too; the host's calls still come back at once.
TEST(SoundFault, AnOutputThatNeverReturnsItsBuffersHoldsUpNoHostCall) {
  FakeWaveOut output;  // plays nothing: every buffer stays with it
  VelmoraHandle handle = PlayMovie(0);
  ASSERT_TRUE(WaitFor([&] { return output.QueuedCount() == 10; }, 10s));
  std::this_thread::sleep_for(1200ms);  // two write time-outs
  EXPECT_EQ(output.QueuedCount(), 10u);
  EXPECT_EQ(output.CallCount(WaveCall::Write), 10u);
  EXPECT_LT(Timed([&] { VelmoraPlayerGetVolume(handle); }), kPrompt);
  EXPECT_LT(Timed([&] { VelmoraPlayerPause(handle); }), kPrompt);
  EXPECT_LT(Timed([&] { VelmoraPlayerSeek(handle, 500); }), kPrompt);
  EXPECT_LT(Timed([&] { VelmoraPlayerStop(handle); }), kPrompt);
  VelmoraPlayerPlay(handle);
  std::this_thread::sleep_for(300ms);
  EXPECT_LT(Timed([&] { VelmoraDispose(handle); }), kPrompt);
  EXPECT_FALSE(output.IsOpen());
  EXPECT_EQ(output.LiveLayers(), 0);
}

}  // namespace
}  // namespace velmora::test
