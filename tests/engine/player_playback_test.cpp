// Playback: what the owner receives, in which order and at which pace, what
// the end of the input leaves behind, pausing, and switching the sound track.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "engine/engine_harness.h"
#include "media/fixtures.h"

namespace velmora::test {
namespace {

using namespace std::chrono_literals;

int64_t Median(std::vector<int64_t> values) {
  if (values.empty()) return -1;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Milliseconds between consecutive video releases.
std::vector<int64_t> VideoIntervalsMs(const std::vector<RecordedVideo>& frames) {
  std::vector<int64_t> intervals;
  for (size_t i = 1; i < frames.size(); ++i) {
    intervals.push_back(
        std::chrono::duration_cast<std::chrono::milliseconds>(frames[i].at - frames[i - 1].at)
            .count());
  }
  return intervals;
}

// Frequency of a sine from its rising zero crossings.
double RisingCrossingsPerSecond(const std::vector<int16_t>& samples, size_t from, int rate) {
  int crossings = 0;
  for (size_t i = from + 1; i < samples.size(); ++i) {
    if (samples[i - 1] < 0 && samples[i] >= 0) ++crossings;
  }
  return double(crossings) * rate / double(samples.size() - from);
}

TEST(PlayerPlaybackTest, PicturesArriveAsBgraInAscendingTimestampOrder) {
  EngineHarness engine;
  ASSERT_TRUE(engine.OpenAndPlay(H264BFramesTs(), 30));
  const int64_t position = engine.player.GetCurrentPlayingTime();
  engine.player.Pause();

  const std::vector<RecordedVideo> frames = engine.recorder.Video();
  for (size_t i = 0; i < frames.size(); ++i) {
    EXPECT_EQ(frames[i].format, AV_PIX_FMT_BGRA) << i;
    EXPECT_EQ(frames[i].width, 328) << i;  // 330 rounded down to a multiple of 8
    EXPECT_EQ(frames[i].height, 240) << i;
    EXPECT_EQ(frames[i].linesize, 328 * 4) << i;
    if (i > 0) {
      EXPECT_GT(frames[i].pts, frames[i - 1].pts) << i;
    }
  }
  // The position is the timestamp of the frame last taken for presentation,
  // counted from the movie's start (the MPEG-TS muxer's 1.48 s here).
  const int64_t startUs = ContainerStartUs(H264BFramesTs());
  EXPECT_NEAR(double(startUs) / 1e6, 1.48, 0.1);
  const int64_t thirtiethMs = MsFromStart(frames[29].pts, AVRational{1, 90000}, startUs);
  EXPECT_GE(position, thirtiethMs - 1);
  EXPECT_LE(position, thirtiethMs + 200);
}

// AVI keeps no presentation times: the pictures play by their decoding
// times, which the demux loop gives them.
TEST(PlayerPlaybackTest, PicturesWithOnlyADecodingTimePlay) {
  EngineHarness engine;
  ASSERT_TRUE(engine.OpenAndPlay(H264BFramesAvi(), 20));
  engine.player.Close();
  const std::vector<RecordedVideo> frames = engine.recorder.Video();
  for (size_t i = 1; i < frames.size(); ++i) EXPECT_GT(frames[i].pts, frames[i - 1].pts) << i;
}

// Of a movie's two video streams only the first is decoded: its pictures
// come one frame (40 ms) apart, never twice at one time.
TEST(PlayerPlaybackTest, OnlyTheSelectedVideoStreamIsShown) {
  EngineHarness engine;
  ASSERT_TRUE(engine.OpenAndPlay(ThreeAudioTracksMkv(), 30));
  engine.player.Close();
  const std::vector<RecordedVideo> frames = engine.recorder.Video();
  for (size_t i = 1; i < frames.size(); ++i) EXPECT_EQ(frames[i].pts - frames[i - 1].pts, 40) << i;
}

// With no track selected the sound streams of a movie are not routed.
TEST(PlayerPlaybackTest, NoSoundWithoutASelectedTrack) {
  EngineHarness engine;
  engine.Open(RawVideoPcmAvi());
  ASSERT_TRUE(engine.player.IsOpened());
  engine.player.audioStreamIndex = -1;
  engine.player.Play();
  ASSERT_TRUE(engine.recorder.WaitForVideo(30, 10s));
  engine.player.Close();
  EXPECT_EQ(engine.recorder.AudioCount(), 0u);
}

TEST(PlayerPlaybackTest, PlaysTheCommonContainersWithTheirSound) {
  const struct {
    const char* what;
    std::string path;
  } cases[] = {
      {"MP4, H.264 and AAC", H264AacMp4()},
      {"AVI, MPEG-4 and MP3", Mpeg4Mp3Avi()},
      {"MKV, H.264 and PCM", ThreeAudioTracksMkv()},
      {"MPEG-TS, H.264 and MPEG audio", H264Mp2Ts()},
  };
  for (const auto& c : cases) {
    EngineHarness engine;
    ASSERT_TRUE(engine.OpenAndPlay(c.path, 5)) << c.what;
    EXPECT_TRUE(engine.recorder.WaitForAudio(5, 10s)) << c.what;
    engine.player.Close();
    for (const RecordedAudio& frame : engine.recorder.Audio()) {
      EXPECT_EQ(frame.format, AV_SAMPLE_FMT_S16) << c.what;
      EXPECT_EQ(frame.sampleRate, 44100) << c.what;
      EXPECT_EQ(frame.channels, 2) << c.what;
    }
  }
}

TEST(PlayerPlaybackTest, PicturesArePacedAtNinetyFivePercentOfTheirInterval) {
  const struct {
    const char* what;
    std::string path;
    int64_t minMedianMs, maxMedianMs;
  } cases[] = {
      // 40 ms frames: released 38 ms apart.
      {"25 per second", H264BFramesTs(), 34, 47},
      // 66.7 ms frames: released 63 ms apart.
      {"15 per second", H264At15FpsTs(), 59, 72},
  };
  for (const auto& c : cases) {
    EngineHarness engine;
    ASSERT_TRUE(engine.OpenAndPlay(c.path, 25)) << c.what;
    engine.player.Close();
    const int64_t median = Median(VideoIntervalsMs(engine.recorder.Video()));
    EXPECT_GE(median, c.minMedianMs) << c.what;
    EXPECT_LE(median, c.maxMedianMs) << c.what;
  }
}

TEST(PlayerPlaybackTest, EndOfFileDeliversEveryFrameOfEachStage) {
  const std::string movie = RawVideoPcmAvi();
  const int videoPackets = CountPackets(movie, 0);
  const int audioPackets = CountPackets(movie, 1);
  ASSERT_EQ(videoPackets, 50);
  ASSERT_GT(audioPackets, 9);

  EngineHarness engine;
  engine.Open(movie);
  ASSERT_TRUE(engine.player.IsOpened());
  engine.player.Play();
  ASSERT_TRUE(engine.recorder.WaitForVideo(30, 10s));
  for (int i = 0; i < 200 && !engine.player.IsEndOfFile(); ++i) std::this_thread::sleep_for(25ms);
  EXPECT_TRUE(engine.player.IsEndOfFile());
  EXPECT_TRUE(engine.recorder.WaitForQuiet(500ms, 10s));
  EXPECT_TRUE(engine.player.IsPlaying()) << "the end of the input does not pause";
  engine.player.Pause();

  // One decoded frame per packet, and the stages hold none back at the end.
  EXPECT_EQ(engine.recorder.VideoCount(), size_t(videoPackets));
  EXPECT_EQ(engine.recorder.AudioCount(), size_t(audioPackets));

  const std::vector<RecordedVideo> video = engine.recorder.Video();
  for (size_t i = 0; i < video.size(); ++i) EXPECT_EQ(video[i].pts, int64_t(i));
  EXPECT_EQ(engine.player.GetCurrentPlayingTime(), 49 * 40);
  for (const RecordedAudio& frame : engine.recorder.Audio()) {
    EXPECT_EQ(frame.format, AV_SAMPLE_FMT_S16);
    EXPECT_EQ(frame.sampleRate, 44100);
    EXPECT_EQ(frame.channels, 2);
    EXPECT_GT(frame.samples, 0);
  }
}

TEST(PlayerPlaybackTest, PauseStopsReadingAndPlayResumes) {
  EngineHarness engine;
  ASSERT_TRUE(engine.OpenAndPlay(H264BFramesTs(), 5));
  engine.player.Pause();
  // The stage still delivers what it holds beyond 9 frames, then stops.
  ASSERT_TRUE(engine.recorder.WaitForQuiet(300ms, 10s));
  const size_t paused = engine.recorder.VideoCount();
  const int64_t position = engine.player.GetCurrentPlayingTime();
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(engine.recorder.VideoCount(), paused);
  EXPECT_EQ(engine.player.GetCurrentPlayingTime(), position);

  engine.player.Play();
  ASSERT_TRUE(engine.recorder.WaitForVideo(paused + 5, 10s));
  EXPECT_GT(engine.player.GetCurrentPlayingTime(), position);
  const std::vector<RecordedVideo> frames = engine.recorder.Video();
  for (size_t i = 1; i < frames.size(); ++i) EXPECT_GT(frames[i].pts, frames[i - 1].pts) << i;
}

TEST(PlayerPlaybackTest, SwitchingTheSoundTrackWhilePlayingRoutesTheNewStream) {
  EngineHarness engine;
  ASSERT_TRUE(engine.OpenAndPlay(ThreeAudioTracksMkv(), 1));
  const size_t window = 44100 * 3 / 10;  // 0.3 s of output
  const auto waitForSamples = [&](size_t count) {
    for (int i = 0; i < 1000 && engine.recorder.LeftSampleCount() < count; ++i) {
      std::this_thread::sleep_for(10ms);
    }
    return engine.recorder.LeftSampleCount() >= count;
  };
  ASSERT_TRUE(waitForSamples(2 * window));
  std::vector<int16_t> left = engine.recorder.LeftSamples();
  EXPECT_NEAR(RisingCrossingsPerSecond(left, left.size() - window, 44100), 300, 30);

  engine.player.SelectAudioTrack(2);
  EXPECT_EQ(engine.player.audioStreamIndex, 4);
  // Up to 20 frames of the first track are still queued, then comes the new
  // one (22.05 kHz, so the decoder and the converter are rebuilt).
  ASSERT_TRUE(waitForSamples(left.size() + 50000));
  left = engine.recorder.LeftSamples();
  EXPECT_NEAR(RisingCrossingsPerSecond(left, left.size() - window, 44100), 2000, 200);
}

// A seek right after the switch drops the first frames of the new track,
// among them the one marked as coming from a recreated decoder: the sound of
// the new track must still be converted and heard.
TEST(PlayerPlaybackTest, SoundResumesWhenASeekFollowsATrackSwitch) {
  EngineHarness engine;
  ASSERT_TRUE(engine.OpenAndPlay(ThreeAudioTracksMkv(), 1));
  for (int i = 0; i < 500 && engine.recorder.LeftSampleCount() < 44100 / 4; ++i) {
    std::this_thread::sleep_for(10ms);
  }
  engine.player.SelectAudioTrack(2);  // 22.05 kHz mono
  std::this_thread::sleep_for(60ms);  // the new track's first frames reach the stage
  engine.player.Seek(0);
  const size_t before = engine.recorder.LeftSampleCount();
  for (int i = 0; i < 1000 && engine.recorder.LeftSampleCount() < before + 44100 / 2; ++i) {
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_GE(engine.recorder.LeftSampleCount(), before + 44100 / 2) << "no sound after the seek";
  const std::vector<int16_t> left = engine.recorder.LeftSamples();
  EXPECT_NEAR(RisingCrossingsPerSecond(left, left.size() - 44100 * 3 / 10, 44100), 2000, 200);
}

}  // namespace
}  // namespace velmora::test
