// Seek, stop and the playing position, on a movie whose video time base is
// 1/25 and whose every frame is a key frame, so a seek lands exactly on its
// target and timestamps count frames.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>
#include <thread>

#include "engine/engine_harness.h"
#include "media/fixtures.h"

namespace velmora::test {
namespace {

using namespace std::chrono_literals;

// Waits up to `timeout` for `condition`, polling.
template <typename Condition>
bool Eventually(Condition condition, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// Frames delivered after the first `before` ones.
std::vector<RecordedVideo> DeliveredAfter(FrameRecorder& recorder, size_t before) {
  std::vector<RecordedVideo> frames = recorder.Video();
  frames.erase(frames.begin(), frames.begin() + std::min(before, frames.size()));
  return frames;
}

// The first frame of a seek's landing among the frames delivered after the
// seek began: the one that `isLanding` picks. Frames before it may only be
// frames from before the seek (one the video step had already taken, and one
// delivered just before the seek was called).
template <typename IsLanding>
int64_t LandingPts(const std::vector<RecordedVideo>& after, IsLanding isLanding) {
  for (size_t i = 0; i < after.size() && i < 3; ++i) {
    if (isLanding(after[i].pts)) return after[i].pts;
  }
  return -1;
}

// Aborts the whole test program when the guarded part does not finish.
class Watchdog {
 public:
  explicit Watchdog(std::chrono::seconds limit)
      : thread([this, limit] {
          std::unique_lock<std::mutex> lock(mutex);
          if (!changed.wait_for(lock, limit, [this] { return done; })) {
            std::fprintf(stderr, "engine hangs: no end within %lld s, deadlocked\n",
                         static_cast<long long>(limit.count()));
            std::abort();
          }
        }) {}
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      done = true;
    }
    changed.notify_all();
    thread.join();
  }

 private:
  std::mutex mutex;
  std::condition_variable changed;
  bool done = false;
  std::thread thread;
};

class PlayerSeekTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine.Open(RawVideoPcmAvi());
    ASSERT_TRUE(engine.player.IsOpened());
    ASSERT_DOUBLE_EQ(engine.player.videoTimeBase, 1.0 / 25);
  }

  EngineHarness engine;
};

TEST(PlayerSeekLandingTest, SeekWhilePausedShowsTheSixthFrameAndPausesAgain) {
  // Near the end (42 and 44: the input ends before the stage holds 10
  // frames) the stage releases only what the landing needs.
  const struct {
    int64_t ms;
    int64_t firstShown;  // target + 5
  } cases[] = {{200, 10}, {50, 6}, {0, 5}, {1000, 30}, {1400, 40}, {1680, 47}, {1760, 49}};
  for (const auto& c : cases) {
    EngineHarness engine;
    engine.Open(RawVideoPcmAvi());
    ASSERT_TRUE(engine.player.IsOpened());
    engine.player.Seek(c.ms);
    ASSERT_TRUE(engine.recorder.WaitForVideo(1, 10s)) << c.ms;
    EXPECT_EQ(engine.recorder.Video()[0].pts, c.firstShown) << c.ms;
    // Paused again: at most what the stage holds beyond 9 frames follows.
    ASSERT_TRUE(engine.recorder.WaitForQuiet(300ms, 10s)) << c.ms;
    EXPECT_FALSE(engine.player.IsPlaying()) << c.ms;
    const std::vector<RecordedVideo> frames = engine.recorder.Video();
    for (size_t i = 1; i < frames.size(); ++i) EXPECT_EQ(frames[i].pts, frames[i - 1].pts + 1);
    EXPECT_EQ(engine.player.GetCurrentPlayingTime(), frames.back().pts * 40) << c.ms;
    if (c.firstShown > 40) {
      EXPECT_EQ(frames.size(), 1u) << c.ms;
    }

    // Playing on, the seventh frame ends the seek, and the movie plays to its
    // last frame.
    engine.player.Play();
    if (frames.back().pts < 49) {
      ASSERT_TRUE(engine.recorder.WaitForVideo(frames.size() + 1, 10s)) << c.ms;
      EXPECT_EQ(engine.recorder.Video()[frames.size()].pts, frames.back().pts + 1) << c.ms;
      EXPECT_TRUE(engine.recorder.WaitUntil(
          [](FrameRecorder& r) { return r.video().back().pts == 49; }, 10s))
          << c.ms;
      EXPECT_FALSE(engine.player.seeking) << c.ms;
    }
    engine.player.Pause();
  }
}

TEST_F(PlayerSeekTest, PositionReadsTheTargetUntilTheSeekLands) {
  // Near the end fewer than six frames follow the target: too few for the
  // seek to land, so the target stays the position.
  const struct {
    int64_t ms, ticks, position;
  } cases[] = {{1850, 46, 1840}, {1801, 45, 1800}, {1960, 49, 1960}};
  for (const auto& c : cases) {
    engine.player.Seek(c.ms);
    EXPECT_EQ(engine.player.lastVideoPts, c.ticks) << c.ms;
    EXPECT_EQ(engine.player.GetCurrentPlayingTime(), c.position) << c.ms;
    EXPECT_TRUE(engine.player.IsPlaying()) << "frames flow while a seek is landing";
    EXPECT_TRUE(Eventually([&] { return engine.player.IsEndOfFile(); }, 60s)) << c.ms;
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(engine.player.GetCurrentPlayingTime(), c.position) << c.ms;
    EXPECT_TRUE(engine.player.seeking) << c.ms;
  }
  EXPECT_EQ(engine.recorder.VideoCount(), 0u);
}

TEST_F(PlayerSeekTest, AnotherSeekStartsTheTailOverAndTakesThePlayStateAfresh) {
  engine.player.seeking = true;  // as in the middle of a tail, while playing
  engine.player.seekSkipCount = 2;
  engine.player.pausedBeforeSeek = false;
  engine.player.Seek(1850);  // too close to the end to land
  EXPECT_TRUE(engine.player.seeking);
  EXPECT_TRUE(engine.player.pausedBeforeSeek) << "the engine was paused at the seek";
  EXPECT_TRUE(engine.player.IsPlaying());
  // The tail counts the four frames that follow as soon as they are read:
  // too few to land a tail started over, enough to land one that went on
  // from two.
  ASSERT_TRUE(Eventually([&] { return engine.player.seekSkipCount <= 2; }, 60s));
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(engine.player.seekSkipCount, CFFPlayer::kSeekSkipCount - 4);
  EXPECT_TRUE(engine.player.seeking);
  EXPECT_TRUE(engine.player.IsPlaying());
}

TEST_F(PlayerSeekTest, SeekWhilePlayingGoesOnFromTheTarget) {
  engine.player.Play();
  ASSERT_TRUE(engine.recorder.WaitForVideo(5, 10s));
  const size_t before = engine.recorder.VideoCount();
  engine.player.Seek(1200);  // frame 30
  ASSERT_TRUE(engine.recorder.WaitForVideo(before + 6, 10s));
  const std::vector<RecordedVideo> after = DeliveredAfter(engine.recorder, before);
  const int64_t landing = LandingPts(after, [](int64_t pts) { return pts >= 30; });
  // Five frames from the target are dropped; a frame the video step had
  // already taken before the seek counts as one of them.
  EXPECT_TRUE(landing == 35 || landing == 34) << landing;
  EXPECT_TRUE(engine.player.IsPlaying());
  EXPECT_FALSE(engine.player.seeking);
  EXPECT_GE(engine.player.GetCurrentPlayingTime(), 35 * 40 - 40);
}

TEST_F(PlayerSeekTest, SecondSeekBeforeTheFirstLandsPlaysOn) {
  // The first seek, so close to the end that it can never land, leaves the
  // play event signalled; the second one takes that as playing.
  engine.player.Seek(1850);
  EXPECT_TRUE(engine.player.pausedBeforeSeek);
  engine.player.Seek(400);
  EXPECT_FALSE(engine.player.pausedBeforeSeek);
  ASSERT_TRUE(engine.recorder.WaitForVideo(1, 10s));
  EXPECT_EQ(engine.recorder.Video()[0].pts, 15);
  EXPECT_TRUE(Eventually([&] { return engine.player.IsEndOfFile(); }, 10s));
  EXPECT_TRUE(engine.player.IsPlaying());
  EXPECT_TRUE(engine.recorder.WaitForQuiet(300ms, 10s));
  EXPECT_EQ(engine.recorder.Video().back().pts, 49) << "played on to the last frame";
  engine.player.Pause();
}

TEST_F(PlayerSeekTest, StopWhilePlayingPausesOnTheSixthFrameFromTheStart) {
  engine.player.Play();
  ASSERT_TRUE(engine.recorder.WaitForVideo(15, 10s));
  const size_t before = engine.recorder.VideoCount();
  engine.player.Stop();
  EXPECT_EQ(engine.player.GetCurrentPlayingTime(), 0);
  ASSERT_TRUE(engine.recorder.WaitForVideo(before + 2, 10s));
  ASSERT_TRUE(engine.recorder.WaitForQuiet(300ms, 10s));
  const std::vector<RecordedVideo> after = DeliveredAfter(engine.recorder, before);
  const int64_t landing = LandingPts(after, [](int64_t pts) { return pts <= 5; });
  EXPECT_TRUE(landing == 5 || landing == 4) << landing;
  EXPECT_FALSE(engine.player.IsPlaying());
  EXPECT_GE(engine.player.GetCurrentPlayingTime(), 4 * 40);
  EXPECT_LT(engine.player.GetCurrentPlayingTime(), 1000);
}

// A seek made while paused lands paused, unless the host asks to play before
// it lands: then it plays on from the landing (the landing must not undo the
// host's Play).
TEST_F(PlayerSeekTest, PlayBeforeAPausedSeekLandsPlaysOn) {
  engine.player.Seek(400);
  engine.player.Play();
  ASSERT_TRUE(Eventually([&] { return !engine.player.seeking; }, 10s));
  EXPECT_TRUE(engine.player.IsPlaying());
  EXPECT_TRUE(engine.recorder.WaitUntil(
      [](FrameRecorder& r) { return !r.video().empty() && r.video().back().pts == 49; }, 10s))
      << "played on to the last frame";
  engine.player.Pause();
}

TEST_F(PlayerSeekTest, SeekAfterTheEndClearsItAndPlaysAgain) {
  engine.player.Play();
  ASSERT_TRUE(Eventually([&] { return engine.player.IsEndOfFile(); }, 10s));
  ASSERT_TRUE(engine.recorder.WaitForQuiet(300ms, 10s));
  const size_t before = engine.recorder.VideoCount();
  engine.player.Seek(0);
  EXPECT_FALSE(engine.player.IsEndOfFile());
  ASSERT_TRUE(engine.recorder.WaitForVideo(before + 1, 10s));
  EXPECT_EQ(DeliveredAfter(engine.recorder, before)[0].pts, 5);
  EXPECT_TRUE(Eventually([&] { return engine.player.IsEndOfFile(); }, 10s));
  engine.player.Pause();
}

TEST(PlayerSeekWithoutVideoTest, SeekDoesNothingAndStopOnlyPauses) {
  EngineHarness engine;
  engine.Open(PcmOnlyWav());
  ASSERT_TRUE(engine.player.IsOpened());
  engine.player.Seek(500);
  EXPECT_FALSE(engine.player.seeking);
  EXPECT_FALSE(engine.player.IsPlaying());
  EXPECT_EQ(engine.player.lastVideoPts, 0);
  EXPECT_EQ(engine.player.GetCurrentPlayingTime(), 0);
  engine.player.Play();
  engine.player.Stop();
  EXPECT_FALSE(engine.player.IsPlaying());
  EXPECT_FALSE(engine.player.seeking);
}

TEST(PlayerSeekStormTest, SeekPausePlayStormFromTwoHostThreadsNeverDeadlocks) {
  Watchdog watchdog(60s);
  EngineHarness engine;
  ASSERT_TRUE(engine.OpenAndPlay(ThreeAudioTracksMkv(), 1));

  // The owner serialises host calls, as the control object's engineLock does.
  std::mutex engineLock;
  std::atomic<int> operations{0};
  const auto storm = [&](unsigned seed) {
    std::mt19937 random(seed);
    const auto end = std::chrono::steady_clock::now() + 3s;
    while (std::chrono::steady_clock::now() < end) {
      {
        std::lock_guard<std::mutex> lock(engineLock);
        switch (random() % 8) {
          case 0:
          case 1:
            engine.player.Seek(int64_t(random() % 4200));
            break;
          case 2:
            engine.player.Pause();
            break;
          case 3:
            engine.player.Play();
            break;
          case 4:
            engine.player.Stop();
            break;
          case 5:
            engine.player.SelectAudioTrack(int32_t(random() % 4) - 1);
            break;
          case 6:
            engine.player.GetCurrentPlayingTime();
            engine.player.IsEndOfFile();
            engine.player.GetNumberOfAudioTracks();
            break;
          default:
            if (random() % 16 == 0) engine.Open(ThreeAudioTracksMkv());
            break;
        }
      }
      ++operations;
      std::this_thread::sleep_for(std::chrono::milliseconds(random() % 6));
    }
  };
  std::thread first(storm, 1u);
  std::thread second(storm, 2u);
  first.join();
  second.join();
  EXPECT_GT(operations.load(), 100);

  // The engine still plays afterwards (playing before the seek, so that it
  // plays on once the seek lands).
  ASSERT_TRUE(engine.player.IsOpened());
  const size_t before = engine.recorder.VideoCount();
  engine.player.Play();
  engine.player.Seek(0);
  EXPECT_TRUE(engine.recorder.WaitForVideo(before + 5, 10s))
      << "seeking " << engine.player.seeking << ", playing " << engine.player.IsPlaying();
  EXPECT_TRUE(Eventually([&] { return !engine.player.seeking; }, 10s));
  const size_t sound = engine.recorder.AudioCount();
  EXPECT_TRUE(engine.recorder.WaitForAudio(sound + 5, 10s)) << "sound resumes after the seek";
  engine.player.Close();
}

}  // namespace
}  // namespace velmora::test
