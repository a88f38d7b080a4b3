// Sound and picture as the viewer meets them, on the fake outputs: a display
// that presents at 60 Hz and a waveform output that plays in real time and
// reports its played position. At every picture that reaches the window the
// test reads the sound being heard; the offset is the sound's media time
// then less the picture's (+: sound early).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "api/stereo_control.h"
#include "audio/wave_playing.h"
#include "engine/ff_player.h"
#include "fakes/fake_display.h"
#include "fakes/fake_wave_out.h"
#include "media/fixtures.h"
#include "stereo/stereo_renderer.h"

namespace velmora {
namespace {

using namespace std::chrono_literals;

constexpr int64_t kFrameUs = 40000;  // the clip's pictures, 25 per second
// The sound path the fake output has from the start.
constexpr uint32_t kOutputLatencyMs = 30;

struct Meeting {
  int64_t pictureUs = 0;  // presentation time of the picture shown
  int64_t offsetUs = 0;   // sound heard then, less the picture's time
  int64_t shownNs = 0;    // when it was presented (steady clock)
};

class LipSync : public ::testing::Test {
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

  // Each picture once it has been presented, with the sound heard at that
  // moment.
  void Watch() {
    int64_t last = INT64_MIN;
    while (watching) {
      std::this_thread::sleep_for(1ms);
      int64_t pictureUs = 0;
      int64_t agoNs = 0;
      int64_t heardUs = 0;
      CWavePlaying* device = control.audioDevice.load();
      if (!device || !control.renderer->LastPresented(&pictureUs, &agoNs) || pictureUs == last) {
        continue;
      }
      if (!device->HeardMedia(&heardUs)) continue;
      last = pictureUs;
      // The pictures are timed by decoding timestamps; the engine adds the
      // stream's reordering delay to tell when each is to be seen.
      const int64_t shownUs = pictureUs + control.engine->videoReorderUs;
      std::lock_guard<std::mutex> lock(mutex);
      meetings.push_back({shownUs, heardUs - agoNs / 1000 - shownUs, SteadyNowNs() - agoNs});
    }
  }

  std::vector<Meeting> Meetings() {
    std::lock_guard<std::mutex> lock(mutex);
    return meetings;
  }

  // The meetings of pictures within 1.5 s of a seek's target: a picture
  // taken before the seek may still be shown after the call.
  std::vector<Meeting> MeetingsAround(int64_t targetMs) {
    std::vector<Meeting> near;
    for (const Meeting& meeting : Meetings()) {
      if (std::llabs(meeting.pictureUs - targetMs * 1000) < 1500000) near.push_back(meeting);
    }
    return near;
  }

  // Waits, as a hang check only, until a picture from `us` to 1 s after it
  // was shown (pictures from before a seek may still come after it).
  bool WaitForPicture(int64_t us, std::chrono::seconds limit = 60s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      const std::vector<Meeting> seen = Meetings();
      if (!seen.empty() && seen.back().pictureUs >= us && seen.back().pictureUs < us + 1000000) {
        return true;
      }
      std::this_thread::sleep_for(5ms);
    }
    return false;
  }

  void Play() {
    std::lock_guard<std::mutex> lock(*control.engineLock);
    control.engine->Play();
  }

  // Play out of a pause, with the record of what came before cleared; the
  // steady clock of the call.
  int64_t Resume() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      meetings.clear();
    }
    const int64_t now = SteadyNowNs();
    Play();
    return now;
  }

  // The meetings of pictures presented after `ns` (a picture on the window
  // since the pause is seen again once its sound is heard).
  std::vector<Meeting> PresentedAfter(int64_t ns) {
    std::vector<Meeting> after;
    for (const Meeting& meeting : Meetings()) {
      if (meeting.shownNs > ns) after.push_back(meeting);
    }
    return after;
  }

  // The first sound heard from `ns` on (us), as a hang check within 5 s.
  int64_t FirstHeard() {
    int64_t heardUs = INT64_MIN;
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < deadline) {
      CWavePlaying* device = control.audioDevice.load();
      if (device && device->HeardMedia(&heardUs)) break;
      std::this_thread::sleep_for(1ms);
    }
    return heardUs;
  }

  void Pause() {
    std::lock_guard<std::mutex> lock(*control.engineLock);
    control.engine->Pause();
  }

  // Waits, as a hang check only, until the window shows the picture of `us`
  // (also with no sound heard, as while paused).
  bool WaitForPresented(int64_t us, std::chrono::seconds limit = 30s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      int64_t pictureUs = 0;
      int64_t agoNs = 0;
      if (control.renderer->LastPresented(&pictureUs, &agoNs) &&
          pictureUs + control.engine->videoReorderUs == us) {
        return true;
      }
      std::this_thread::sleep_for(2ms);
    }
    return false;
  }

  void Seek(int64_t ms) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      meetings.clear();
    }
    std::lock_guard<std::mutex> lock(*control.engineLock);
    control.engine->Seek(ms);
  }

  test::FakeDisplay display;
  test::FakeWaveOut output;
  CStereoControl control{42};
  std::thread watcher;
  std::atomic<bool> watching{true};
  std::mutex mutex;
  std::vector<Meeting> meetings;
};

// The offsets the engine aims at lie within one frame of 0.
testing::AssertionResult WithinOneFrame(const Meeting& meeting) {
  if (std::llabs(meeting.offsetUs) <= kFrameUs) return testing::AssertionSuccess();
  return testing::AssertionFailure()
         << "the picture of " << meeting.pictureUs / 1000 << " ms met the sound "
         << meeting.offsetUs / 1000 << " ms off";
}

TEST_F(LipSync, ThePictureALandingShowsMeetsTheSoundOfItsTimeAndSoDoTheNext) {
  Play();
  ASSERT_TRUE(WaitForPicture(1500000));
  // The movie's first picture reached the window, replaced by none before.
  EXPECT_EQ(Meetings().front().pictureUs, control.engine->meetPictureUs.load());
  for (const int64_t target : {5000, 2000}) {  // forward, then back
    Seek(target);
    ASSERT_TRUE(WaitForPicture(target * 1000 + 1000000)) << "seek to " << target;
    const std::vector<Meeting> seen = MeetingsAround(target);
    ASSERT_FALSE(seen.empty());
    // The landing picture is the first one shown after the seek, and its
    // sound starts with it.
    EXPECT_EQ(seen.front().pictureUs, control.engine->meetPictureUs.load());
    EXPECT_TRUE(WithinOneFrame(seen.front())) << "landing of the seek to " << target;
    for (const Meeting& meeting : seen) EXPECT_TRUE(WithinOneFrame(meeting));
  }
}

// A landing picture slow to reach the window (a display that takes 120 ms a
// present): the sound read meanwhile, more than the output's ten buffers'
// worth of writes, is kept whole, and the landing still meets its own sound.
TEST_F(LipSync, ALandingSlowToShowStillMeetsTheSoundOfItsTime) {
  Play();
  ASSERT_TRUE(WaitForPicture(1500000));
  constexpr int64_t target = 5000;
  display.SetPresentDelay(std::chrono::milliseconds(120));
  Seek(target);
  const bool landed = WaitForPicture(target * 1000);
  display.SetPresentDelay(std::chrono::microseconds(16667));
  ASSERT_TRUE(landed);
  const std::vector<Meeting> seen = MeetingsAround(target);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.front().pictureUs, control.engine->meetPictureUs.load());
  EXPECT_TRUE(WithinOneFrame(seen.front())) << "landing of the seek to " << target;
}

// A pause stops the picture at once (the one on its way to the window may
// still arrive) and the sound with it; Play shows the picture held since
// then with the sound of its time, and so on, after a short and a longer
// pause alike.
TEST_F(LipSync, PlayAfterAPauseMeetsTheHeldPictureWithItsSound) {
  Play();
  ASSERT_TRUE(WaitForPicture(1500000));
  for (const auto pause : {200ms, 1500ms}) {
    SCOPED_TRACE(pause.count());
    const int64_t pausedNs = SteadyNowNs();
    Pause();
    std::this_thread::sleep_for(pause);
    const std::vector<Meeting> before = Meetings();
    ASSERT_FALSE(before.empty());
    size_t afterPause = 0;
    for (const Meeting& meeting : before) afterPause += meeting.shownNs > pausedNs ? 1 : 0;
    EXPECT_LE(afterPause, 1u) << "pictures shown after the pause";
    const int64_t lastShown = before.back().pictureUs;
    const int64_t resumedNs = Resume();
    // The sound goes on from the picture on the window, within the frame it
    // stays there for.
    const int64_t heard = FirstHeard();
    EXPECT_GE(heard, lastShown - 5000);
    EXPECT_LE(heard, lastShown + kFrameUs);
    ASSERT_TRUE(WaitForPicture(lastShown + 1000000));
    const std::vector<Meeting> seen = PresentedAfter(resumedNs);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front().pictureUs, lastShown + kFrameUs) << "the picture held since the pause";
    for (const Meeting& meeting : seen) EXPECT_TRUE(WithinOneFrame(meeting));
  }
}

// A seek made while paused shows its landing and stays; Play goes on from
// it with the sound of its time, and the next pictures meet theirs.
TEST_F(LipSync, PlayAfterAPausedSeekStartsTheLandingsSoundWithIt) {
  Play();
  ASSERT_TRUE(WaitForPicture(1000000));
  for (const int64_t target : {5000, 2000}) {
    SCOPED_TRACE(target);
    Pause();
    std::this_thread::sleep_for(100ms);
    Seek(target);
    ASSERT_TRUE(WaitForPresented(target * 1000)) << "the landing, shown while paused";
    std::this_thread::sleep_for(300ms);
    const int64_t resumedNs = Resume();
    const int64_t heard = FirstHeard();
    EXPECT_GE(heard, target * 1000 - 5000) << "the landing's sound";
    EXPECT_LE(heard, target * 1000 + kFrameUs);
    ASSERT_TRUE(WaitForPicture(target * 1000 + 1000000));
    const std::vector<Meeting> seen = PresentedAfter(resumedNs);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front().pictureUs, target * 1000 + kFrameUs);
    for (const Meeting& meeting : seen) EXPECT_TRUE(WithinOneFrame(meeting));
  }
}

TEST_F(LipSync, ASoundPathMade200MsDeeperIsFollowedWithinFiveSeconds) {
  Play();
  ASSERT_TRUE(WaitForPicture(1000000));
  output.Deepen(200);
  const std::vector<Meeting> before = Meetings();
  ASSERT_FALSE(before.empty());
  const int64_t deepenedAt = before.back().pictureUs;
  ASSERT_TRUE(WaitForPicture(7000000));
  const std::vector<Meeting> seen = Meetings();
  // The deeper path shows first as sound late, then the pictures wait for it:
  // from 5 s of movie after the change on, sound and picture meet again.
  bool late = false;
  size_t checked = 0;
  for (const Meeting& meeting : seen) {
    if (meeting.pictureUs <= deepenedAt) continue;
    late = late || meeting.offsetUs < -kFrameUs;
    if (meeting.pictureUs < deepenedAt + 5000000) continue;
    EXPECT_TRUE(WithinOneFrame(meeting));
    ++checked;
  }
  EXPECT_TRUE(late) << "the deeper path never showed";
  EXPECT_GT(checked, 0u);
}

}  // namespace
}  // namespace velmora
