// The video stage step on an engine without a movie: the seek tail, frames
// without a timestamp, the timing of each frame, and what happens to frames
// that cannot be converted.
#include <gtest/gtest.h>

#include <chrono>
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

TEST(VideoStepTest, SeekTailSkipsFiveLandsOnTheSixthAndEndsWithTheSeventh) {
  const struct {
    int64_t pts;
    int32_t skipAfter;
    bool seekingAfter;
    int64_t positionAfter;
  } steps[] = {
      {10, 5, true, 77},
      {AV_NOPTS_VALUE, 5, true, 77},  // not counted
      {11, 4, true, 77},
      {12, 3, true, 77},
      {13, 2, true, 77},
      {14, 1, true, 77},
      {15, 0, true, 15},  // shown: restores the play state
      {AV_NOPTS_VALUE, 0, true, 15},
      {16, 0, false, 16},  // shown: ends the seek
      {17, 0, false, 17},
  };
  for (const bool pausedBefore : {true, false}) {
    EngineHarness engine;  // no movie: frames are released unconverted
    engine.player.seeking = true;
    engine.player.seekSkipCount = CFFPlayer::kSeekSkipCount;
    engine.player.pausedBeforeSeek = pausedBefore;
    engine.player.lastVideoPts = 77;  // the seek's target
    engine.player.playEvent.Set();    // a seek lets frames flow
    for (const auto& step : steps) {
      engine.player.PresentVideoFrame(FrameAt(step.pts));
      EXPECT_EQ(engine.player.seekSkipCount, step.skipAfter) << step.pts;
      EXPECT_EQ(engine.player.seeking, step.seekingAfter) << step.pts;
      EXPECT_EQ(engine.player.lastVideoPts, step.positionAfter) << step.pts;
      const bool landed = step.positionAfter != 77;
      EXPECT_EQ(engine.player.playEvent.IsSet(), !(landed && pausedBefore)) << step.pts;
    }
    EXPECT_EQ(engine.recorder.VideoCount(), 0u);
  }
}

// 25 frames per second in a 90 kHz time base: each frame is timed at 95 % of
// its timestamp, so the clock moves 38 ms per frame, never 40.
TEST(VideoStepTest, FramesAreTimedAtNinetyFivePercentOfTheirTimestamps) {
  EngineHarness engine;
  engine.player.videoTimeBase = 1.0 / 90000;
  int64_t previousRelease = 0;
  for (int i = 0; i < 4; ++i) {
    engine.player.PresentVideoFrame(FrameAt(3600 * i));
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
