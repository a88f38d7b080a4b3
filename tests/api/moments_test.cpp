// The moments around the steady state, on the fake outputs (a display that
// presents at 60 Hz, a waveform output that plays in real time): movies
// shorter than what the stages hold back, a seek close to the end, the first
// pictures of a movie and of a landing, an output whose position stands
// still, and a movie without pictures paused and played on.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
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

constexpr int64_t kFrameUs = 40000;  // the movies' pictures, 25 per second
constexpr double kRate = 44100.0;

class Moments : public ::testing::Test {
 protected:
  void SetUp() override {
    display.SetPresentDelay(std::chrono::microseconds(16667));
    output.PlayInRealTime(30);
    control.StartStereo();
  }

  void TearDown() override { control.StopStereo(); }

  template <typename Call>
  void OnEngine(Call call) {
    std::lock_guard<std::mutex> lock(*control.engineLock);
    call(*control.engine);
  }

  void Open(const std::string& path) {
    ASSERT_FALSE(path.empty());
    OnEngine([&](CFFPlayer& e) { e.Open(std::u16string(path.begin(), path.end())); });
    OnEngine([](CFFPlayer& e) { ASSERT_TRUE(e.IsOpened()); });
  }

  // Seconds of sound the output was given so far.
  double SecondsWritten() const {
    size_t bytes = 0;
    for (const auto& buffer : output.Written()) bytes += buffer.bytes.size();
    return double(bytes) / 4 / kRate;
  }

  // Waits, as a hang check, until the output has played all it was given and
  // nothing more came for 400 ms.
  bool WaitUntilTheSoundIsOver() {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    double last = -1;
    auto since = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() < deadline) {
      const double now = SecondsWritten();
      if (now != last || output.QueuedCount() != 0) {
        last = now;
        since = std::chrono::steady_clock::now();
      } else if (std::chrono::steady_clock::now() - since > 400ms) {
        return true;
      }
      std::this_thread::sleep_for(5ms);
    }
    return false;
  }

  // Each new picture on the window from now on for `span`, with when it
  // came (steady clock, ns).
  struct Shown {
    int64_t us = 0;
    int64_t atNs = 0;
  };
  std::vector<Shown> WatchPictures(std::chrono::milliseconds span) {
    std::vector<Shown> shown;
    const auto end = std::chrono::steady_clock::now() + span;
    int64_t last = INT64_MIN;
    while (std::chrono::steady_clock::now() < end) {
      int64_t us = 0;
      int64_t agoNs = 0;
      if (control.renderer->LastPresented(&us, &agoNs) && us != last) {
        last = us;
        shown.push_back({us + control.engine->videoReorderUs, SteadyNowNs() - agoNs});
      }
      std::this_thread::sleep_for(1ms);
    }
    return shown;
  }

  test::FakeDisplay display;
  test::FakeWaveOut output;
  CStereoControl control{42};
};

// Held sound is played when its picture shows, also when no sound follows
// (the stages have handed everything on): the whole sound of a movie shorter
// than the stages hold back plays, and nothing stays held.
TEST_F(Moments, TheWholeSoundOfAShortMoviePlays) {
  const struct {
    const char* what;
    std::string (*movie)();
    double seconds;
  } cases[] = {{"half a second", test::H264AacHalfSecondMp4, 0.5},
               {"three seconds", test::H264BFramesAacMp4, 3.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Open(c.movie());
    const double before = SecondsWritten();
    OnEngine([](CFFPlayer& e) { e.Play(); });
    ASSERT_TRUE(WaitUntilTheSoundIsOver());
    EXPECT_GT(SecondsWritten() - before, c.seconds - 0.03);
    EXPECT_FALSE(control.audioDevice.load()->Holding());
    OnEngine([](CFFPlayer& e) { e.Close(); });
  }
}

// A seek to 0.6 s before the end while playing: the sound from the landing
// to the end plays.
TEST_F(Moments, ASeekCloseToTheEndPlaysTheSoundAfterIt) {
  Open(test::H264BFramesAacMp4());
  OnEngine([](CFFPlayer& e) { e.Play(); });
  std::this_thread::sleep_for(700ms);
  OnEngine([](CFFPlayer& e) { e.Seek(2400); });
  const double before = SecondsWritten();
  ASSERT_TRUE(WaitUntilTheSoundIsOver());
  EXPECT_GT(SecondsWritten() - before, 0.55);
}

// The first three pictures after Play, and after a seek's landing, each
// reach the window, in order, and stay there for about their time.
TEST_F(Moments, TheFirstPicturesOfAMovieAndOfALandingEachShowForTheirTime) {
  Open(test::H264BFramesAac8sMp4());
  OnEngine([](CFFPlayer& e) { e.Play(); });
  const std::vector<Shown> first = WatchPictures(1500ms);
  OnEngine([](CFFPlayer& e) { e.Seek(5000); });
  std::vector<Shown> landing = WatchPictures(1500ms);
  // A picture taken before the seek may still come first.
  while (!landing.empty() && landing.front().us != 5000000) landing.erase(landing.begin());
  for (const auto& [what, shown, fromUs] :
       {std::tuple{"movie", first, int64_t(0)}, std::tuple{"landing", landing, int64_t(5000000)}}) {
    SCOPED_TRACE(what);
    ASSERT_GE(shown.size(), 4u);
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(shown[i].us, fromUs + int64_t(i) * kFrameUs);
    // 120 ms of pictures, less a refresh of the display's pacing.
    EXPECT_GT(shown[3].atNs - shown[0].atNs, 100 * kNsPerMs);
  }
}

// An output that keeps playing but whose position stops moving: once it
// has stood still a little, the pictures no longer wait on it, and the
// movie goes on at its pace (waiting on it would halve it).
TEST_F(Moments, AnOutputWhosePositionStandsStillDoesNotSlowThePictures) {
  Open(test::H264BFramesAac8sMp4());
  OnEngine([](CFFPlayer& e) { e.Play(); });
  std::this_thread::sleep_for(1000ms);
  output.FreezePosition(true);
  const std::vector<Shown> shown = WatchPictures(2000ms);
  output.FreezePosition(false);
  ASSERT_GE(shown.size(), 2u);
  EXPECT_GT(shown.back().us - shown.front().us, 1600000) << "of movie in two seconds";
}

// Without pictures a pause stops the sound and keeps what was not heard;
// Play goes on with it, so the whole sound plays.
TEST_F(Moments, SoundWithoutPicturesPausesAndPlaysOnWhole) {
  Open(test::PcmOnlyWav());
  OnEngine([](CFFPlayer& e) { e.Play(); });
  std::this_thread::sleep_for(400ms);
  int64_t heardAtPause = 0;
  ASSERT_TRUE(control.audioDevice.load()->HeardMedia(&heardAtPause));
  OnEngine([](CFFPlayer& e) { e.Pause(); });
  std::this_thread::sleep_for(100ms);
  const double paused = SecondsWritten();
  const uint64_t heard = output.HeardFrames();
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(SecondsWritten(), paused) << "nothing is written while paused";
  EXPECT_LT(output.HeardFrames() - heard, 441u) << "nor heard";
  OnEngine([](CFFPlayer& e) { e.Play(); });
  // What is heard first goes on from where the pause stopped it (the fake
  // output drops what its 30 ms path held), not from what had been queued
  // after it.
  int64_t heardAfter = 0;
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (!control.audioDevice.load()->HeardMedia(&heardAfter) &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_NEAR(double(heardAfter - heardAtPause), 0.0, 60000.0);
  ASSERT_TRUE(WaitUntilTheSoundIsOver());
  EXPECT_GT(SecondsWritten(), 0.97);
}

// A movie closed while paused takes its kept sound along: the output is
// neither held nor playing when the next movie comes.
TEST_F(Moments, ClosingAPausedMovieLeavesNoSoundBehind) {
  Open(test::H264BFramesAac8sMp4());
  OnEngine([](CFFPlayer& e) { e.Play(); });
  std::this_thread::sleep_for(800ms);
  OnEngine([](CFFPlayer& e) { e.Pause(); });
  std::this_thread::sleep_for(200ms);
  ASSERT_TRUE(control.audioDevice.load()->Holding());
  control.ClosePlayer();
  EXPECT_FALSE(control.audioDevice.load()->Holding());
  EXPECT_EQ(output.QueuedCount(), 0u);
}

}  // namespace
}  // namespace velmora
