// The video stage step on an engine without a movie: the seek tail, frames
// without a timestamp, the timing of each frame, and what happens to frames
// that cannot be converted.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "engine/engine_harness.h"
#include "media/fixtures.h"

namespace velmora::test {
namespace {

AVFrame* FrameAt(int64_t pts) {
  AVFrame* frame = av_frame_alloc();
  frame->pts = pts;
  frame->width = 64;
  frame->height = 48;
  return frame;
}

// Frame `pts` as the demux thread pushes it: stamped with the seek serial.
AVFrame* PushedAt(int64_t pts, uint32_t serial) {
  AVFrame* frame = FrameAt(pts);
  CFFPlayer::StampSeekSerial(frame, serial);
  return frame;
}

// Presents the frame on another thread; a step that waits longer than a few
// seconds (held by a seek that should not hold it) fails the test and is
// released by closing.
void PresentOrFail(CFFPlayer& player, AVFrame* frame) {
  auto step = std::async(std::launch::async, [&] { player.VideoStep(frame); });
  if (step.wait_for(std::chrono::seconds(5)) == std::future_status::ready) return;
  ADD_FAILURE() << "the video step was held";
  player.closing = true;
  step.wait();
}

TEST(VideoStepTest, SeekTailDropsWhatComesBeforeTheTargetAndLandsOnTheFirstFrameAtIt) {
  const uint32_t kSeek = 8;
  const struct {
    int64_t pts;
    uint32_t serial;
    bool landedAfter, seekingAfter;
    int64_t positionAfter;
  } steps[] = {
      {90, kSeek - 1, false, true, 77},          // taken before the seek flushed the stage
      {70, kSeek, false, true, 77},              // from the key frame on: before the target
      {AV_NOPTS_VALUE, kSeek, false, true, 77},  // not counted
      {76, kSeek, false, true, 77},
      {78, kSeek, true, true, 78},  // the landing: restores the play state
      {AV_NOPTS_VALUE, kSeek, true, true, 78},
      {79, kSeek, true, false, 79},  // shown: ends the seek
      {80, kSeek, true, false, 80},
  };
  for (const bool pausedBefore : {true, false}) {
    SCOPED_TRACE(pausedBefore ? "paused before" : "playing before");
    EngineHarness engine;  // no movie: frames are released unconverted
    engine.player.seeking = true;
    engine.player.seekSerial = kSeek;
    engine.player.seekTarget = 77;
    engine.player.pausedBeforeSeek = pausedBefore;
    engine.player.lastVideoPts = 77;  // the seek's target
    engine.player.playEvent.Set();    // a seek lets frames flow
    for (const auto& step : steps) {
      if (step.seekingAfter != engine.player.seeking) {
        // The host plays on: else the frame after a paused landing waits.
        engine.player.pausedBeforeSeek = false;
        engine.player.playEvent.Set();
      }
      PresentOrFail(engine.player, PushedAt(step.pts, step.serial));
      EXPECT_EQ(engine.player.seekLanded, step.landedAfter) << step.pts;
      EXPECT_EQ(engine.player.seeking, step.seekingAfter) << step.pts;
      EXPECT_EQ(engine.player.lastVideoPts, step.positionAfter) << step.pts;
      EXPECT_EQ(engine.player.landingPts, step.landedAfter ? 78 : AV_NOPTS_VALUE) << step.pts;
      if (step.seekingAfter) {
        EXPECT_EQ(engine.player.playEvent.IsSet(), !(step.landedAfter && pausedBefore)) << step.pts;
      }
    }
    EXPECT_EQ(engine.recorder.VideoCount(), 0u);
  }
}

// A picture taken before a seek flushed the stage (in the video step as the
// seek begins its meeting) has no part in that meeting: the sound older than
// the first picture decoded for the seek goes, not the sound older than it.
TEST(VideoStepTest, APictureTakenBeforeASeekHasNoPartInItsMeeting) {
  EngineHarness engine;  // no movie: frames are released unconverted
  engine.player.videoTimeBaseQ = AVRational{1, 1000};
  engine.player.seeking = true;
  engine.player.seekSerial = 3;
  engine.player.seekTarget = 5000;
  engine.player.playEvent.Set();
  engine.player.BeginMeeting(5000000);
  PresentOrFail(engine.player, PushedAt(9000, 2));
  EXPECT_EQ(engine.player.meetEarliestUs, 5000000) << "the picture from before the seek";
  PresentOrFail(engine.player, PushedAt(6000, 3));
  EXPECT_EQ(engine.player.meetEarliestUs, 6000000) << "the seek's first picture";
  EXPECT_EQ(engine.player.meetPictureUs, 6000000) << "and its landing";
}

// The seek tail itself refuses a frame of an older seek, under its lock: the
// video step's own look at the serial is made without it, and a seek may come
// between the two.
TEST(VideoStepTest, TheSeekTailRefusesAFrameOfAnOlderSeek) {
  EngineHarness engine;
  engine.player.seeking = true;
  engine.player.seekSerial = 8;
  engine.player.seekTarget = 77;
  EXPECT_FALSE(engine.player.AdvanceSeekTail(90, 7));
  EXPECT_FALSE(engine.player.seekLanded);
  EXPECT_TRUE(engine.player.AdvanceSeekTail(90, 8));
  EXPECT_TRUE(engine.player.seekLanded);
}

// An output that reports its sound from 5 s on, not moving until
// `movesAtNs` (its latency after a meeting's release), then in real time.
std::atomic<int64_t> movesAtNs{0};

bool HeardFromFiveSeconds(void*, int64_t* mediaUs) {
  const int64_t now = SteadyNowNs();
  *mediaUs = 5000000 + (now > movesAtNs ? (now - movesAtNs) / 1000 : 0);
  return true;
}

// The picture after a meeting waits for the meeting's sound to move before
// it is timed against it: a sound still at the meeting picture's time is
// not yet heard. With the sound at 5 s for 25 ms, the picture of 5.04 s
// waits the whole frame (40 ms), not the 25 ms the still reading would ask.
TEST(VideoStepTest, ThePictureAfterAMeetingWaitsForItsSoundToMove) {
  EngineHarness engine;  // no movie: frames are released unconverted
  OutputFeedback feedback;
  feedback.soundHeard = &HeardFromFiveSeconds;
  engine.player.SetOutputFeedback(feedback);
  engine.player.playEvent.Set();
  engine.player.videoTimeBaseQ = AVRational{1, 1000};
  engine.player.BeginMeeting(5000000);
  engine.player.meetPictureUs = 5000000;
  engine.player.videoMeeting = engine.player.videoFirstSeen = engine.player.meetGeneration.load();
  engine.player.lastPictureUs = 5000000;
  const auto start = std::chrono::steady_clock::now();
  movesAtNs = SteadyNowNs() + 25 * kNsPerMs;
  PresentOrFail(engine.player, PushedAt(5040, 0));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(38));
}

// After a seek made while paused has landed, the next picture waits in the
// video step, so the landing picture stays on the window: until Play, or
// until another seek or Close, for which it goes unseen.
TEST(VideoStepTest, AfterAPausedLandingTheNextPictureWaitsForPlay) {
  const struct {
    const char* what;
    bool shown;
    void (*release)(CFFPlayer&);
  } cases[] = {
      {"play", true,
       [](CFFPlayer& p) {
         p.pausedBeforeSeek = false;
         p.playEvent.Set();
       }},
      {"another seek", false, [](CFFPlayer& p) { ++p.seekSerial; }},
      {"a seek waiting for the container", false, [](CFFPlayer& p) { ++p.containerRequests; }},
      {"close", false, [](CFFPlayer& p) { p.closing = true; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EngineHarness engine;
    engine.player.seeking = true;
    engine.player.seekSerial = 3;
    engine.player.seekTarget = 10;
    engine.player.pausedBeforeSeek = true;
    engine.player.playEvent.Set();
    engine.player.VideoStep(PushedAt(10, 3));  // the landing
    ASSERT_TRUE(engine.player.seekLanded);
    ASSERT_FALSE(engine.player.playEvent.IsSet());

    auto next = std::async(std::launch::async, [&] { engine.player.VideoStep(PushedAt(11, 3)); });
    EXPECT_EQ(next.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    EXPECT_EQ(engine.player.lastVideoPts, 10);
    c.release(engine.player);
    ASSERT_EQ(next.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(engine.player.lastVideoPts, c.shown ? 11 : 10);
    EXPECT_EQ(engine.player.seeking, !c.shown);
    engine.player.containerRequests = 0;
  }
}

// 25 frames per second in a 90 kHz time base: each frame is timed at 95 % of
// its timestamp, so the clock moves 38 ms per frame, never 40.
TEST(VideoStepTest, FramesAreTimedAtNinetyFivePercentOfTheirTimestamps) {
  EngineHarness engine;
  engine.player.playEvent.Set();
  engine.player.videoTimeBase = 1.0 / 90000;
  int64_t previousRelease = 0;
  for (int i = 0; i < 4; ++i) {
    engine.player.VideoStep(FrameAt(3600 * i));
    EXPECT_EQ(engine.player.videoClock.anchorMediaMs, 38 * i) << "frame " << i;
    if (i > 0) {
      EXPECT_GE(engine.player.videoClock.anchorTime - previousRelease, 38 * 1000000LL)
          << "frame " << i;
    }
    previousRelease = engine.player.videoClock.anchorTime;
  }
}

TEST(VideoStepTest, ClosingEngineStillPresentsButDeliversNothing) {
  EngineHarness engine;
  ASSERT_TRUE(engine.OpenAndPlay(H264BFramesTs(), 3));
  engine.player.closing = true;
  const int64_t position = engine.player.GetCurrentPlayingTime();
  const size_t delivered = engine.recorder.VideoCount();
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  // At most the picture already being handed over arrives; the position goes
  // on with the frames the step takes.
  EXPECT_LE(engine.recorder.VideoCount(), delivered + 1);
  EXPECT_GT(engine.player.GetCurrentPlayingTime(), position + 200);
}

}  // namespace
}  // namespace velmora::test
