// Seek, stop and the playing position: on a movie whose video time base is
// 1/25 and whose every frame is a key frame, so a seek lands exactly on its
// target and timestamps count frames, and on one whose key frames are 10 s
// apart.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <limits>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <utility>

#include "engine/engine_harness.h"
#include "media/fixtures.h"
#include "support/media_reader.h"
#include "support/watchdog.h"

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
// delivered just before the seek was called); kNone when there is none
// (decoding timestamps may be negative).
constexpr int64_t kNone = std::numeric_limits<int64_t>::min();
template <typename IsLanding>
int64_t LandingPts(const std::vector<RecordedVideo>& after, IsLanding isLanding) {
  for (size_t i = 0; i < after.size() && i < 3; ++i) {
    if (isLanding(after[i].pts)) return after[i].pts;
  }
  return kNone;
}

class PlayerSeekTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine.Open(RawVideoPcmAvi());
    ASSERT_TRUE(engine.player.IsOpened());
    ASSERT_DOUBLE_EQ(engine.player.videoTimeBase, 1.0 / 25);
  }

  EngineHarness engine;
};

// Every frame of this movie is a key frame and its timestamps count frames,
// so a seek lands on its target frame exactly: before the first frame on the
// first, past the last on the last.
TEST(PlayerSeekLandingTest, SeekWhilePausedShowsTheTargetFrameAndStaysThere) {
  const struct {
    int64_t ms;
    int64_t landing;
  } cases[] = {{200, 5},   {50, 1},    {0, 0},     {-400, 0},  {1000, 25},
               {1680, 42}, {1760, 44}, {1960, 49}, {1999, 49}, {5000, 49}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ms);
    EngineHarness engine;
    engine.Open(RawVideoPcmAvi());
    ASSERT_TRUE(engine.player.IsOpened());
    engine.player.Seek(c.ms);
    ASSERT_TRUE(engine.recorder.WaitForVideo(1, 10s));
    // Paused again on the landing picture: nothing follows it.
    ASSERT_TRUE(engine.recorder.WaitForQuiet(300ms, 10s));
    EXPECT_FALSE(engine.player.IsPlaying());
    const std::vector<RecordedVideo> frames = engine.recorder.Video();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].pts, c.landing);
    EXPECT_EQ(engine.player.landingPts, c.landing);
    EXPECT_EQ(engine.player.GetCurrentPlayingTime(), c.landing * 40);

    // Playing on, the next frame ends the seek, and the movie plays to its
    // last frame.
    engine.player.Play();
    if (c.landing < 49) {
      ASSERT_TRUE(engine.recorder.WaitForVideo(2, 10s));
      EXPECT_EQ(engine.recorder.Video()[1].pts, c.landing + 1);
      EXPECT_TRUE(engine.recorder.WaitUntil(
          [](FrameRecorder& r) { return r.video().back().pts == 49; }, 10s));
      EXPECT_FALSE(engine.player.seeking);
      const std::vector<RecordedVideo> all = engine.recorder.Video();
      for (size_t i = 1; i < all.size(); ++i) EXPECT_EQ(all[i].pts, all[i - 1].pts + 1);
    }
    engine.player.Pause();
  }
}

TEST_F(PlayerSeekTest, PositionReadsTheTargetUntilTheSeekLands) {
  const struct {
    int64_t ms, ticks, position;
  } cases[] = {{1850, 46, 1840}, {1801, 45, 1800}, {400, 10, 400}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ms);
    const size_t before = engine.recorder.VideoCount();
    engine.player.Seek(c.ms);
    EXPECT_EQ(engine.player.seekTarget, c.ticks);
    EXPECT_EQ(engine.player.lastVideoPts, c.ticks);
    EXPECT_EQ(engine.player.GetCurrentPlayingTime(), c.position);
    {
      // The landing (made under the position lock) may already have paused.
      std::lock_guard<std::mutex> lock(*engine.player.positionLock);
      EXPECT_TRUE(engine.player.IsPlaying() || engine.player.seekLanded)
          << "frames flow while a seek is landing";
    }
    ASSERT_TRUE(engine.recorder.WaitForVideo(before + 1, 10s));
    EXPECT_EQ(engine.recorder.Video()[before].pts, c.ticks);
    EXPECT_EQ(engine.player.GetCurrentPlayingTime(), c.position);
    EXPECT_TRUE(Eventually([&] { return !engine.player.IsPlaying(); }, 10s));
  }
}

TEST_F(PlayerSeekTest, AnotherSeekStartsTheTailOverAndTakesThePlayStateAfresh) {
  engine.player.seeking = true;  // as after a landing, while playing
  engine.player.seekLanded = true;
  engine.player.landingPts = 3;
  engine.player.pausedBeforeSeek = false;
  const uint32_t serial = engine.player.seekSerial;
  engine.player.Seek(1200);
  {
    // The new seek's own landing (made under the position lock) may come
    // before this look: then it is the target's picture, and it paused.
    std::lock_guard<std::mutex> lock(*engine.player.positionLock);
    EXPECT_TRUE(engine.player.seeking);
    if (engine.player.seekLanded) {
      EXPECT_EQ(engine.player.landingPts, 30);
    } else {
      EXPECT_EQ(engine.player.landingPts, AV_NOPTS_VALUE);
      EXPECT_TRUE(engine.player.IsPlaying());
    }
    EXPECT_EQ(engine.player.seekSerial, serial + 1);
    EXPECT_EQ(engine.player.seekTarget, 30);
    EXPECT_TRUE(engine.player.pausedBeforeSeek) << "the engine was paused at the seek";
  }
  ASSERT_TRUE(engine.recorder.WaitForVideo(1, 10s));
  EXPECT_EQ(engine.recorder.Video()[0].pts, 30);
  EXPECT_TRUE(Eventually([&] { return !engine.player.IsPlaying(); }, 10s));
}

TEST_F(PlayerSeekTest, SeekWhilePlayingGoesOnFromTheTarget) {
  engine.player.Play();
  ASSERT_TRUE(engine.recorder.WaitForVideo(5, 10s));
  const size_t before = engine.recorder.VideoCount();
  engine.player.Seek(1200);  // frame 30
  ASSERT_TRUE(engine.recorder.WaitForVideo(before + 6, 10s));
  const std::vector<RecordedVideo> after = DeliveredAfter(engine.recorder, before);
  // The frame the video step had already taken before the seek is not shown
  // after it: the first frame at or after the target is the target's.
  EXPECT_EQ(LandingPts(after, [](int64_t pts) { return pts >= 30; }), 30);
  EXPECT_TRUE(engine.player.IsPlaying());
  EXPECT_FALSE(engine.player.seeking);
  EXPECT_GE(engine.player.GetCurrentPlayingTime(), 30 * 40);
}

// The first seek, 247 pictures from its key frame, has not landed when the
// second comes: the first has set the play event so that frames flow, and
// the second still lands in the state the viewer had, paused, on its own
// target; so does a storm of them.
TEST(PlayerSeekStateTest, SeeksBeforeTheFirstLandsKeepTheStateOfTheViewer) {
  for (const bool playing : {false, true}) {
    SCOPED_TRACE(playing ? "playing" : "paused");
    EngineHarness engine;
    engine.Open(H264KeyEveryTenSecondsMp4());
    ASSERT_TRUE(engine.player.IsOpened());
    if (playing) engine.player.Play();
    for (const int64_t ms : {9900, 12000, 3000, 14000, 12000}) engine.player.Seek(ms);
    EXPECT_EQ(engine.player.pausedBeforeSeek, !playing);
    ASSERT_TRUE(Eventually([&] { return engine.player.seekLanded.load(); }, 20s));
    const int64_t landing = engine.ShownMs(engine.player.landingPts);
    EXPECT_GE(landing, 12000);
    EXPECT_LT(landing, 12040);
    if (playing) {
      EXPECT_TRUE(engine.recorder.WaitForVideo(10, 10s)) << "plays on";
      EXPECT_TRUE(engine.player.IsPlaying());
    } else {
      ASSERT_TRUE(engine.recorder.WaitForQuiet(300ms, 10s));
      EXPECT_FALSE(engine.player.IsPlaying());
      EXPECT_EQ(engine.ShownMs(engine.recorder.Video().back().pts), landing);
    }
    engine.player.Pause();
  }
}

TEST_F(PlayerSeekTest, StopWhilePlayingPausesOnTheFirstFrame) {
  engine.player.Play();
  ASSERT_TRUE(engine.recorder.WaitForVideo(15, 10s));
  const size_t before = engine.recorder.VideoCount();
  engine.player.Stop();
  EXPECT_EQ(engine.player.GetCurrentPlayingTime(), 0);
  ASSERT_TRUE(engine.recorder.WaitForVideo(before + 1, 10s));
  ASSERT_TRUE(engine.recorder.WaitForQuiet(300ms, 10s));
  const std::vector<RecordedVideo> after = DeliveredAfter(engine.recorder, before);
  EXPECT_EQ(LandingPts(after, [](int64_t pts) { return pts <= 5; }), 0);
  EXPECT_EQ(after.back().pts, 0) << "held on the first frame";
  EXPECT_FALSE(engine.player.IsPlaying());
  EXPECT_EQ(engine.player.GetCurrentPlayingTime(), 0);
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
  EXPECT_EQ(DeliveredAfter(engine.recorder, before)[0].pts, 0);
  EXPECT_TRUE(Eventually([&] { return engine.player.IsEndOfFile(); }, 10s));
  engine.player.Pause();
}

// On a movie whose key frames are 10 s apart a seek decodes from the key
// frame before its target and lands within one picture of the target (the
// engine times pictures by their decoding timestamps), forward and back,
// paused and playing. Paused, the target's picture stays; playing, the
// pictures and the sound go on from it.
class PlayerSeekFarKeyFramesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine.Open(H264KeyEveryTenSecondsMp4());
    ASSERT_TRUE(engine.player.IsOpened());
    frameMs = 40;
  }

  // Presentation times: the recorder's and the landing's timestamps are
  // decoding ones.
  int64_t Ms(int64_t pts) { return engine.ShownMs(pts); }

  EngineHarness engine;
  int64_t frameMs = 0;
};

TEST_F(PlayerSeekFarKeyFramesTest, SeeksLandWithinOnePictureOfTheTarget) {
  const int64_t targets[] = {15000, 9960, 5000, 10000, 19000, 1000, 23000, 0};
  for (const bool playing : {false, true}) {
    if (playing) engine.player.Play();
    for (const int64_t target : targets) {
      SCOPED_TRACE(std::string(playing ? "playing, " : "paused, ") + std::to_string(target));
      const size_t before = engine.recorder.VideoCount();
      const size_t soundBefore = engine.recorder.AudioCount();
      engine.player.Seek(target);
      ASSERT_TRUE(Eventually([&] { return engine.player.seekLanded.load(); }, 20s));
      const int64_t landing = Ms(engine.player.landingPts);
      EXPECT_GE(landing, target);
      EXPECT_LT(landing, target + frameMs);
      // A picture taken for presentation just before the seek may still
      // arrive before the landing one (seconds away from the target): the
      // wait is for the landing picture, or for as many pictures as may come
      // before it.
      const auto nearTarget = [&](int64_t pts) {
        return Ms(pts) >= target && Ms(pts) < target + 1000;
      };
      std::vector<RecordedVideo> after;
      ASSERT_TRUE(Eventually(
          [&] {
            after = DeliveredAfter(engine.recorder, before);
            return after.size() >= 3 || LandingPts(after, nearTarget) != kNone;
          },
          10s));
      EXPECT_EQ(Ms(LandingPts(after, nearTarget)), landing);
      if (!playing) {
        ASSERT_TRUE(engine.recorder.WaitForQuiet(300ms, 10s));
        EXPECT_FALSE(engine.player.IsPlaying());
        EXPECT_EQ(Ms(engine.recorder.Video().back().pts), landing) << "the target picture stays";
        EXPECT_EQ(engine.player.GetCurrentPlayingTime(), landing);
        EXPECT_EQ(engine.recorder.AudioCount(), soundBefore) << "no sound while paused";
      } else {
        ASSERT_TRUE(Eventually([&] { return !engine.player.seeking; }, 10s));
        const auto ended = std::chrono::steady_clock::now();
        ASSERT_TRUE(engine.recorder.WaitForVideo(before + 5, 10s));
        ASSERT_TRUE(engine.recorder.WaitForAudio(engine.recorder.AudioCount() + 3, 10s))
            << "sound resumes";
        EXPECT_TRUE(engine.player.IsPlaying());
        // No sound from between the key frame and the target once the seek
        // has ended.
        const std::vector<RecordedAudio> sound = engine.recorder.Audio();
        for (size_t i = soundBefore; i < sound.size(); ++i) {
          if (sound[i].at < ended) continue;
          EXPECT_GE(StreamTimeToMilliseconds(sound[i].pts, engine.player.audioTimeBase),
                    target - 100)
              << "sound " << i;
        }
      }
    }
  }
  engine.player.Pause();
}

// Past the end, a seek lands on the movie's last picture (its largest
// decoding timestamp), although the pictures far before it are decoded in
// part only; before the start, on the first.
TEST_F(PlayerSeekFarKeyFramesTest, SeeksPastTheEndOrBeforeTheStartLandOnTheLastOrFirstPicture) {
  int64_t first = std::numeric_limits<int64_t>::max();
  int64_t last = std::numeric_limits<int64_t>::min();
  {
    MediaReader reader(H264KeyEveryTenSecondsMp4());
    const int video = reader.StreamIndex(AVMEDIA_TYPE_VIDEO);
    PacketPtr packet(av_packet_alloc());
    while (reader.Next(video, packet.get())) {
      first = std::min(first, packet->dts);
      last = std::max(last, packet->dts);
    }
  }
  for (const auto& [target, landing] :
       {std::pair{int64_t(60000), last}, std::pair{int64_t(-3000), first},
        std::pair{int64_t(25000), last}}) {
    SCOPED_TRACE(target);
    const size_t before = engine.recorder.VideoCount();
    engine.player.Seek(target);
    ASSERT_TRUE(Eventually([&] { return engine.player.seekLanded.load(); }, 20s));
    EXPECT_EQ(engine.player.landingPts, landing);
    ASSERT_TRUE(engine.recorder.WaitForVideo(before + 1, 10s));
    ASSERT_TRUE(engine.recorder.WaitForQuiet(300ms, 10s));
    EXPECT_EQ(engine.recorder.Video().back().pts, landing);
    EXPECT_FALSE(engine.player.IsPlaying());
  }
}

// Pause soon after a seek made while playing: the landing restores the state
// from before the seek, but a Pause made before it lands wins, as a Play
// does, and the target's picture stays. (A Pause that comes after the
// landing is an ordinary pause; the movie ends paused all the same.)
TEST_F(PlayerSeekFarKeyFramesTest, PauseJustAfterASeekWhilePlayingEndsPaused) {
  engine.player.Play();
  ASSERT_TRUE(engine.recorder.WaitForVideo(3, 10s));
  int pausedBeforeTheLanding = 0;
  for (const int delayMs : {0, 0, 2, 5, 10, 20}) {
    SCOPED_TRACE(delayMs);
    engine.player.Play();
    const int64_t target = 19000 + delayMs * 10;
    engine.player.Seek(target);
    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    const bool landedAlready = engine.player.seekLanded;
    engine.player.Pause();
    ASSERT_TRUE(Eventually([&] { return engine.player.seekLanded.load(); }, 20s));
    ASSERT_TRUE(engine.recorder.WaitForQuiet(300ms, 10s));
    EXPECT_FALSE(engine.player.IsPlaying());
    if (landedAlready) continue;
    ++pausedBeforeTheLanding;
    const int64_t landing = Ms(engine.player.landingPts);
    EXPECT_EQ(Ms(engine.recorder.Video().back().pts), landing);
    EXPECT_GE(landing, target);
    EXPECT_LT(landing, target + frameMs);
  }
  EXPECT_GE(pausedBeforeTheLanding, 2) << "a seek of 9 s from its key frame takes longer";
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
  Watchdog watchdog("the seek storm", 60s);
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
