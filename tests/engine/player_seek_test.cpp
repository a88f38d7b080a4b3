// Seek, stop and the playing position: on a movie whose video time base is
// 1/25 and whose every frame is a key frame, so a seek lands exactly on its
// target and timestamps count frames, on one whose key frames are 10 s
// apart, on movies whose timestamps start at an hour, and on sound alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <limits>
#include <mutex>
#include <ostream>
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
      // The landing picture comes (on a slow build later than a quiet spell),
      // and nothing after it.
      const auto landed = [&] {
        const std::vector<RecordedVideo> video = engine.recorder.Video();
        return !video.empty() && engine.ShownMs(video.back().pts) == landing;
      };
      ASSERT_TRUE(Eventually(landed, 10s));
      ASSERT_TRUE(engine.recorder.WaitForQuiet(300ms, 10s));
      EXPECT_FALSE(engine.player.IsPlaying());
      EXPECT_TRUE(landed());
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

// --- Positions from the movie's start, and movies without pictures ---

// One movie of the table: whether it has pictures (else the seeks and the
// position follow its sound), where FFmpeg says its timestamps start, what
// its duration reads, the length of one picture or frame of sound, and how
// far after its target a seek may land: one frame, but FFmpeg repositions
// MPEG-TS at any packet, so that its pictures decode only from the next key
// frame on (a seek past the end may then find no picture to land on).
struct StartCase {
  const char* name;
  std::string (*movie)();
  bool pictures;
  double startSeconds;
  int64_t durationMs;
  int64_t frameMs;
  int64_t landingSlackMs;
  bool landsPastTheEnd = true;
};

void PrintTo(const StartCase& c, std::ostream* os) { *os << c.name; }

class PlayerPositionFromTheStartTest : public ::testing::TestWithParam<StartCase> {
 protected:
  void SetUp() override {
    const StartCase& c = GetParam();
    const std::string path = c.movie();
    const int64_t containerStart = ContainerStartUs(path);
    ASSERT_NE(containerStart, AV_NOPTS_VALUE);
    EXPECT_NEAR(double(containerStart) / 1e6, c.startSeconds, 0.1) << "FFmpeg's start time";
    // Positions count from the container's start time; one before zero
    // (sound primed before it) counts as zero.
    startUs = std::max<int64_t>(containerStart, 0);
    engine.Open(path);
    ASSERT_TRUE(engine.player.IsOpened());
    ASSERT_EQ(engine.player.videoStreamIndex >= 0, c.pictures);
    timeBase = c.pictures ? engine.player.videoTimeBaseQ : engine.player.audioTimeBaseQ;
  }

  // Frames the owner has received: pictures, or sound without them.
  size_t Delivered() {
    return GetParam().pictures ? engine.recorder.VideoCount() : engine.recorder.AudioCount();
  }
  bool WaitForDelivered(size_t count) {
    return GetParam().pictures ? engine.recorder.WaitForVideo(count, 10s)
                               : engine.recorder.WaitForAudio(count, 10s);
  }
  std::vector<int64_t> DeliveredPts() {
    std::vector<int64_t> pts;
    if (GetParam().pictures) {
      for (const RecordedVideo& frame : engine.recorder.Video()) pts.push_back(frame.pts);
    } else {
      for (const RecordedAudio& frame : engine.recorder.Audio()) pts.push_back(frame.pts);
    }
    return pts;
  }
  // A picture's time is its presentation time: the recorder's and the
  // landing's timestamps are decoding ones.
  int64_t Shown(int64_t pts) {
    return GetParam().pictures ? pts + engine.player.ReorderTicks() : pts;
  }
  int64_t FromStart(int64_t pts) { return MsFromStart(Shown(pts), timeBase, startUs); }
  // What a movie starting at 0 read before positions counted from the start.
  int64_t AsBefore(int64_t pts) {
    return std::max<int64_t>(0, StreamTimeToMilliseconds(Shown(pts), TimeBaseOf(timeBase)));
  }

  EngineHarness engine;
  int64_t startUs = 0;
  AVRational timeBase{0, 1};
};

// Playing, the position follows what is taken for presentation, from the
// start; a seek made while paused lands on the first picture (or sound) at
// or after its target, counted from the start, and that is the position
// (past the end: the last one); the sound of a movie without pictures stays
// unheard until Play, and plays from the landing on. Movies starting at 0
// read as before.
TEST_P(PlayerPositionFromTheStartTest, PausedSeeksLandAtTheirTargetFromTheStart) {
  const StartCase& c = GetParam();
  EXPECT_NEAR(engine.player.GetDuration(), c.durationMs, 50);

  engine.player.Play();
  ASSERT_TRUE(WaitForDelivered(c.pictures ? 25 : 40));
  const int64_t first = DeliveredPts().front();
  const int64_t before = FromStart(DeliveredPts().back());
  const int64_t position = engine.player.GetCurrentPlayingTime();
  const int64_t after = FromStart(DeliveredPts().back());
  EXPECT_GE(position, std::max<int64_t>(before - 1, 0));
  EXPECT_LE(position, after + 200);
  EXPECT_GT(position, 500) << "the position moves";
  engine.player.Pause();
  ASSERT_TRUE(engine.recorder.WaitForQuiet(300ms, 10s));

  for (const int64_t target :
       {int64_t(2500), int64_t(0), int64_t(1000), int64_t(3500), int64_t(-3000), int64_t(60000)}) {
    SCOPED_TRACE(target);
    const size_t delivered = Delivered();
    engine.player.Seek(target);
    EXPECT_GE(engine.player.GetCurrentPlayingTime(), 0) << "never negative";
    if (target == 60000 && !c.landsPastTheEnd) {
      ASSERT_TRUE(Eventually([&] { return !engine.player.seeking; }, 10s));
      EXPECT_TRUE(engine.recorder.WaitForQuiet(300ms, 10s));
      EXPECT_FALSE(engine.player.IsPlaying());
      continue;
    }
    ASSERT_TRUE(Eventually([&] { return engine.player.seekLanded.load(); }, 10s));
    const int64_t landing = engine.player.landingPts;
    const int64_t landingMs = FromStart(landing);
    if (target == 60000) {
      EXPECT_GT(landingMs, c.durationMs - 200) << "the last one";
      EXPECT_LE(landingMs, c.durationMs);
    } else if (target < 0) {
      EXPECT_EQ(landing, first) << "the first one";
    } else {
      EXPECT_GE(landingMs, std::max<int64_t>(target, 0) - 1);
      EXPECT_LT(landingMs, std::max<int64_t>(target, 0) + c.landingSlackMs);
    }
    if (c.pictures) {
      ASSERT_TRUE(WaitForDelivered(delivered + 1));
      ASSERT_TRUE(engine.recorder.WaitForQuiet(300ms, 10s));
      EXPECT_EQ(DeliveredPts().back(), landing) << "the landing picture stays";
    } else {
      ASSERT_TRUE(engine.recorder.WaitForQuiet(300ms, 10s));
      EXPECT_EQ(Delivered(), delivered) << "the landing sound waits for Play";
    }
    EXPECT_FALSE(engine.player.IsPlaying());
    EXPECT_NEAR(engine.player.GetCurrentPlayingTime(), std::max<int64_t>(landingMs, 0), 1);
    if (startUs == 0) {
      EXPECT_EQ(engine.player.GetCurrentPlayingTime(), AsBefore(landing));
    }

    if (!c.pictures) {
      engine.player.Play();
      ASSERT_TRUE(WaitForDelivered(delivered + 1));
      EXPECT_EQ(DeliveredPts()[delivered], landing) << "heard from the landing on";
      EXPECT_FALSE(engine.player.seeking);
      engine.player.Pause();
      ASSERT_TRUE(engine.recorder.WaitForQuiet(300ms, 10s));
    }
  }
}

// Playing, a seek goes on from the first picture (or sound) at or after its
// target, counted from the start, and the position moves on from there;
// Stop pauses at the start.
TEST_P(PlayerPositionFromTheStartTest, SeekWhilePlayingGoesOnFromTheTargetAndStopGoesToTheStart) {
  const StartCase& c = GetParam();
  engine.player.Play();
  ASSERT_TRUE(WaitForDelivered(5));
  const size_t delivered = Delivered();
  engine.player.Seek(1500);
  ASSERT_TRUE(Eventually([&] { return !engine.player.seeking; }, 10s));
  const int64_t landingMs = FromStart(engine.player.landingPts);
  EXPECT_GE(landingMs, 1499);
  EXPECT_LT(landingMs, 1500 + c.landingSlackMs);
  ASSERT_TRUE(WaitForDelivered(delivered + 10));
  EXPECT_TRUE(engine.player.IsPlaying());
  // Before the landing at most what was under way at the seek.
  std::vector<int64_t> after = DeliveredPts();
  after.erase(after.begin(), after.begin() + delivered);
  size_t first = 0;
  while (first < after.size() && after[first] != engine.player.landingPts) ++first;
  EXPECT_LE(first, 2u) << "the landing comes first";
  for (size_t i = first + 1; i < after.size(); ++i) EXPECT_GT(after[i], after[i - 1]) << i;
  EXPECT_GT(engine.player.GetCurrentPlayingTime(), landingMs);
  EXPECT_LT(engine.player.GetCurrentPlayingTime(), landingMs + 1500);

  engine.player.Stop();
  EXPECT_EQ(engine.player.GetCurrentPlayingTime(), 0);
  ASSERT_TRUE(Eventually([&] { return engine.player.seekLanded.load(); }, 10s));
  ASSERT_TRUE(engine.recorder.WaitForQuiet(300ms, 10s));
  EXPECT_FALSE(engine.player.IsPlaying());
  EXPECT_GE(FromStart(engine.player.landingPts), -1);
  EXPECT_LT(FromStart(engine.player.landingPts), c.frameMs);
  EXPECT_LT(engine.player.GetCurrentPlayingTime(), c.frameMs);
}

INSTANTIATE_TEST_SUITE_P(
    Movies, PlayerPositionFromTheStartTest,
    ::testing::Values(
        // The muxer's own 1.4 s on top of the hour; the sound starts 21 ms
        // before the pictures, and the duration counts from it.
        StartCase{"TsAtOneHour", H264AacAtOneHourTs, true, 3601.379, 6021, 40, 1040, false},
        // The edit list's hour: FFmpeg counts the duration from 0 (3606 s).
        StartCase{"Mp4AtOneHour", H264AacAtOneHourMp4, true, 3599.978, 6022, 40, 40},
        StartCase{"Mp4FromZero", H264AacFromZeroMp4, true, 0.0, 6000, 40, 40},
        StartCase{"M4aSoundOnly", AacOnlyM4a, false, 0.0, 4000, 24, 24},
        StartCase{"Mp3SoundOnly", Mp3Only, false, 0.025, 4048, 27, 27},
        StartCase{"TsSoundOnlyAtOneHour", Mp2OnlyAtOneHourTs, false, 3601.389, 3996, 27, 27}),
    [](const auto& info) { return std::string(info.param.name); });

// The wave file of one second: a seek lands on its target's sound, Stop on
// its first; the position follows the sound.
TEST(PlayerSeekWithoutVideoTest, SeekAndStopLandOnTheSound) {
  EngineHarness engine;
  engine.Open(PcmOnlyWav());
  ASSERT_TRUE(engine.player.IsOpened());
  const double timeBase = engine.player.audioTimeBase;
  engine.player.Seek(500);
  EXPECT_TRUE(engine.player.seeking);
  EXPECT_EQ(engine.player.GetCurrentPlayingTime(), 500);
  ASSERT_TRUE(Eventually([&] { return engine.player.seekLanded.load(); }, 10s));
  const int64_t landing = StreamTimeToMilliseconds(engine.player.landingPts, timeBase);
  EXPECT_GE(landing, 500);
  EXPECT_LT(landing, 600);
  EXPECT_EQ(engine.player.GetCurrentPlayingTime(), landing);
  ASSERT_TRUE(engine.recorder.WaitForQuiet(300ms, 10s));
  EXPECT_FALSE(engine.player.IsPlaying());
  EXPECT_EQ(engine.recorder.AudioCount(), 0u) << "paused: unheard";

  engine.player.Play();
  ASSERT_TRUE(engine.recorder.WaitForAudio(3, 10s));
  EXPECT_EQ(engine.recorder.Audio()[0].pts, engine.player.landingPts);
  ASSERT_TRUE(Eventually([&] { return engine.player.IsEndOfFile(); }, 10s));
  ASSERT_TRUE(engine.recorder.WaitForQuiet(300ms, 10s));
  EXPECT_GT(engine.player.GetCurrentPlayingTime(), 900);
  const size_t heard = engine.recorder.AudioCount();
  engine.player.Stop();
  EXPECT_EQ(engine.player.GetCurrentPlayingTime(), 0);
  ASSERT_TRUE(Eventually([&] { return engine.player.seekLanded.load(); }, 10s));
  EXPECT_EQ(engine.player.landingPts, 0);
  ASSERT_TRUE(engine.recorder.WaitForQuiet(300ms, 10s));
  EXPECT_FALSE(engine.player.IsPlaying());
  EXPECT_EQ(engine.recorder.AudioCount(), heard);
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
