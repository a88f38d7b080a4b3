// The sound device comes and goes, on the fake output: while its output is
// lost the pictures go on, the sink tries a new device at most once a second,
// and the one that opens when the output is back plays at the volume and mute
// the lost one had, its first sound that of the picture on the window.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "api/stereo_control.h"
#include "audio/wave_playing.h"
#include "decode/ffmpeg.h"
#include "engine/ff_player.h"
#include "fakes/fake_display.h"
#include "fakes/fake_wave_out.h"
#include "media/fixtures.h"
#include "stereo/stereo_renderer.h"

namespace velmora {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::FakeWaveOut;
using test::WaveCall;

// A converted audio frame of 1024 silent samples per channel, 16-bit stereo.
void Feed(CStereoControl& control) {
  AVFrame* frame = av_frame_alloc();
  frame->format = AV_SAMPLE_FMT_S16;
  frame->sample_rate = 44100;
  frame->nb_samples = 1024;
  av_channel_layout_default(&frame->ch_layout, 2);
  EXPECT_EQ(av_frame_get_buffer(frame, 0), 0);
  CStereoControl::HandleAudioFrame(&control, frame);
  av_frame_free(&frame);
}

// Frames keep coming, about 100 a second, until `done` or `limit`; true when
// `done` came first.
template <typename Done>
bool FeedUntil(CStereoControl& control, Done done, std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  while (Clock::now() < deadline) {
    if (done()) return true;
    Feed(control);
    std::this_thread::sleep_for(10ms);
  }
  return done();
}

// An output lost, then back: the volume and mute of the lost output, and what
// the host asks meanwhile, are those of the next one from its first sound.
TEST(SoundDeviceLossVolume, TheNextDevicePlaysAtTheVolumeAndMuteOfTheLostOne) {
  const struct {
    const char* what;
    void (*before)(CStereoControl&);  // while the first output plays
    void (*away)(CStereoControl&);    // while there is none
    int32_t readAway;
    uint32_t output;  // the next output's volume word
    bool muted;
    uint32_t afterUnmute;
  } cases[] = {
      {"volume set before", [](CStereoControl& c) { c.SetVolume(0x4000); }, [](CStereoControl&) {},
       0x4000, 0x40004000u, false, 0x40004000u},
      {"channels set apart",
       [](CStereoControl& c) { c.audioDevice.load()->SetOutputVolume(0x12345678u); },
       [](CStereoControl&) {}, 0x5678, 0x12345678u, false, 0x12345678u},
      {"muted before",
       [](CStereoControl& c) {
         c.SetVolume(0x3000);
         c.Mute(1);
       },
       [](CStereoControl&) {}, 0, 0u, true, 0x30003000u},
      {"volume set while away", [](CStereoControl& c) { c.SetVolume(0x3000); },
       [](CStereoControl& c) { c.SetVolume(0x2000); }, 0x2000, 0x20002000u, false, 0x20002000u},
      {"muted while away", [](CStereoControl& c) { c.SetVolume(0x3000); },
       [](CStereoControl& c) { c.Mute(1); }, 0, 0u, true, 0x30003000u},
      {"unmuted while away",
       [](CStereoControl& c) {
         c.SetVolume(0x3000);
         c.Mute(1);
       },
       [](CStereoControl& c) { c.Mute(0); }, 0x3000, 0x30003000u, false, 0x30003000u},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeWaveOut output;
    CStereoControl control(0);
    Feed(control);
    ASSERT_NE(control.audioDevice.load(), nullptr);
    c.before(control);
    output.Lose();
    // The write that finds the output lost, then the frame that drops the
    // device and finds none to open.
    Feed(control);
    Feed(control);
    EXPECT_EQ(control.audioDevice.load(), nullptr);
    c.away(control);
    EXPECT_EQ(control.GetVolume(), c.readAway);

    output.Restore();
    ASSERT_TRUE(FeedUntil(
        control, [&] { return control.audioDevice.load() != nullptr; }, 5s));
    EXPECT_EQ(output.Volume(), c.output);
    EXPECT_EQ(control.outputMuted, c.muted);
    // Set before the new output's first write.
    const auto calls = output.Calls();
    const auto open = std::find(calls.rbegin(), calls.rend(), WaveCall::Open).base();
    const auto write = std::find(open, calls.end(), WaveCall::Write);
    ASSERT_NE(write, calls.end());
    EXPECT_NE(std::find(open, write, WaveCall::SetVolume), write);
    control.Mute(0);
    EXPECT_EQ(output.Volume(), c.afterUnmute);
  }
}

// While the output is away, each frame costs nothing, a new device is tried
// at once and then at most once a second, and the first one to open stays.
TEST(SoundDeviceLossRetry, ANewDeviceIsTriedAtMostOnceASecondWhileFramesCome) {
  FakeWaveOut output;
  CStereoControl control(0);
  Feed(control);
  output.Lose();
  const auto lostAt = Clock::now();
  FeedUntil(
      control, [] { return false; }, 2500ms);
  const double seconds = std::chrono::duration<double>(Clock::now() - lostAt).count();
  const size_t tries = output.CallCount(WaveCall::Open) - 1;
  EXPECT_GE(tries, 2u) << "at once, then a second later";
  EXPECT_LE(double(tries), seconds + 1.0);
  EXPECT_EQ(output.LiveLayers(), 0) << "the lost output is closed";

  output.Restore();
  const auto restoredAt = Clock::now();
  ASSERT_TRUE(FeedUntil(
      control, [&] { return control.audioDevice.load() != nullptr; }, 10s));
  EXPECT_LT(Clock::now() - restoredAt,
            std::chrono::milliseconds(CStereoControl::kAudioReopenIntervalMs) + 1500ms);
  const size_t opens = output.CallCount(WaveCall::Open);
  const size_t written = output.Written().size();
  Feed(control);
  Feed(control);
  EXPECT_EQ(output.CallCount(WaveCall::Open), opens);
  EXPECT_EQ(output.Written().size(), written + 2);
}

// A picture and the sound heard when it reached the window.
struct Meeting {
  int64_t pictureUs = 0;
  bool heard = false;
  int64_t offsetUs = 0;  // sound heard then, less the picture's time (+: sound early)
  bool afterRestore = false;
};

constexpr int64_t kFrameUs = 40000;  // the clip's pictures, 25 per second
constexpr uint32_t kOutputLatencyMs = 30;

// The whole road, as in lip_sync_test.cpp: a display presenting at 60 Hz and
// an output playing in real time.
class SoundDeviceLoss : public ::testing::Test {
 protected:
  void SetUp() override {
    display.SetPresentDelay(std::chrono::microseconds(16667));
    output.PlayInRealTime(kOutputLatencyMs);
    control.StartStereo();
    const std::string path = test::H264BFramesAac8sMp4();
    ASSERT_FALSE(path.empty());
    std::lock_guard<std::mutex> lock(*control.engineLock);
    control.engine->Open(std::u16string(path.begin(), path.end()));
    ASSERT_TRUE(control.engine->IsOpened());
    watcher = std::thread([this] { Watch(); });
  }

  void TearDown() override {
    watching = false;
    if (watcher.joinable()) watcher.join();
    control.StopStereo();
  }

  // Each picture once presented, with the sound heard then, if any.
  void Watch() {
    int64_t last = INT64_MIN;
    while (watching) {
      std::this_thread::sleep_for(1ms);
      int64_t pictureUs = 0;
      int64_t agoNs = 0;
      if (!control.renderer->LastPresented(&pictureUs, &agoNs) || pictureUs == last) continue;
      last = pictureUs;
      const int64_t shownUs = pictureUs + control.engine->videoReorderUs;
      Meeting meeting{shownUs, false, 0, restored.load()};
      // As the engine asks: volumeLock keeps the device from going meanwhile.
      std::lock_guard<std::mutex> volume(*control.volumeLock);
      CWavePlaying* device = control.audioDevice.load();
      int64_t heardUs = 0;
      if (device && device->HeardMedia(&heardUs)) {
        meeting.heard = true;
        meeting.offsetUs = heardUs - agoNs / 1000 - shownUs;
      }
      std::lock_guard<std::mutex> lock(mutex);
      meetings.push_back(meeting);
    }
  }

  std::vector<Meeting> Meetings() {
    std::lock_guard<std::mutex> lock(mutex);
    return meetings;
  }

  // A hang check: waits until a picture at or past `us` has been shown.
  bool WaitForPicture(int64_t us, std::chrono::seconds limit = 60s) {
    const auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
      const std::vector<Meeting> seen = Meetings();
      if (!seen.empty() && seen.back().pictureUs >= us) return true;
      std::this_thread::sleep_for(5ms);
    }
    return false;
  }

  test::FakeDisplay display;
  FakeWaveOut output;
  CStereoControl control{42};
  std::thread watcher;
  std::atomic<bool> watching{true};
  std::atomic<bool> restored{false};
  std::mutex mutex;
  std::vector<Meeting> meetings;
};

TEST_F(SoundDeviceLoss, PicturesGoOnAndTheSoundComesBackInStepWithThem) {
  control.SetVolume(0x4000);
  {
    std::lock_guard<std::mutex> lock(*control.engineLock);
    control.engine->Play();
  }
  // By then the output holds sound the window has not shown yet.
  ASSERT_TRUE(WaitForPicture(2500000));
  ASSERT_NE(control.audioDevice.load(), nullptr);
  output.Lose();
  const int64_t lostAtUs = Meetings().back().pictureUs;
  // The pictures go on without the sound.
  ASSERT_TRUE(WaitForPicture(lostAtUs + 1000000, 30s)) << "the pictures stopped";
  EXPECT_EQ(control.audioDevice.load(), nullptr);

  restored = true;
  output.Restore();
  const int64_t restoredAtUs = Meetings().back().pictureUs;
  ASSERT_TRUE(WaitForPicture(restoredAtUs + 2000000, 30s)) << "the pictures stopped";
  ASSERT_NE(control.audioDevice.load(), nullptr) << "no device after the output came back";
  EXPECT_EQ(output.Volume(), 0x40004000u);

  // From its first picture heard, the new device's sound meets the pictures
  // within a frame, less at first the new output's own latency (it starts
  // empty: its first sound is heard that much after it is written).
  const std::vector<Meeting> seen = Meetings();
  size_t heard = 0;
  for (const Meeting& meeting : seen) {
    if (!meeting.afterRestore || !meeting.heard) continue;
    const int64_t bound = kFrameUs + (heard == 0 ? kOutputLatencyMs * 1000 : 0);
    EXPECT_LE(std::llabs(meeting.offsetUs), bound)
        << "the picture of " << meeting.pictureUs / 1000 << " ms met the sound "
        << meeting.offsetUs / 1000 << " ms off";
    ++heard;
  }
  EXPECT_GE(heard, 10u) << "too little heard after the return";
}

}  // namespace
}  // namespace velmora
