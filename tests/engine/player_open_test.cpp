// Opening and closing movies: stream counts and selection, the state queries,
// failed opens, reopening, and FFmpeg's silence.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <stdexcept>

#include "engine/engine_harness.h"
#include "media/fixtures.h"
#include "support/scratch_dir.h"

namespace velmora::test {
namespace {

using namespace std::chrono_literals;

TEST(PlayerOpenTest, CountsAndSelectsTheStreamsOfEachMovie) {
  const struct {
    const char* what;
    std::string path;
    // Indices are positions among all of the container's streams, not within one kind, and -1
    // means that the movie has no stream of that kind. In the Matroska movie the first picture
    // stream is 0 and the first sound stream is 1, although it holds two and three of them.
    int32_t videoCount, videoIndex, audioCount, audioIndex;
  } cases[] = {
      {"sound only", PcmOnlyWav(), 0, -1, 1, 0},
      {"pictures only", H264OnlyMp4(), 1, 0, 0, -1},
      {"three sound tracks", ThreeAudioTracksMkv(), 2, 0, 3, 1},
      {"pictures and sound", RawVideoPcmAvi(), 1, 0, 1, 1},
  };
  for (const auto& c : cases) {
    // A new engine for each movie, so that no selection or count carries over from the row before.
    EngineHarness engine;
    engine.Open(c.path);
    ASSERT_TRUE(engine.player.IsOpened()) << c.what;
    EXPECT_EQ(engine.player.videoStreamCount, c.videoCount) << c.what;
    EXPECT_EQ(engine.player.videoStreamIndex, c.videoIndex) << c.what;
    EXPECT_EQ(engine.player.audioStreamCount, c.audioCount) << c.what;
    EXPECT_EQ(engine.player.audioStreamIndex, c.audioIndex) << c.what;
    EXPECT_EQ(engine.player.GetNumberOfAudioTracks(), c.audioCount) << c.what;
  }
}

// Tracks are numbered from 0 over the sound streams alone: here 0, 1 and 2 are container streams
// 1, 3 and 4. A number out of range changes nothing.
TEST(PlayerOpenTest, AudioTrackNumbersCountOnlyAudioStreams) {
  EngineHarness engine;
  engine.Open(ThreeAudioTracksMkv());
  ASSERT_TRUE(engine.player.IsOpened());
  const struct {
    // The rows depend on their order, because a rejected number must leave the previous selection.
    // Track 2 selects stream 4, so 3 and -1 still find 4; track 1 then selects 3, which 100 keeps;
    // track 0 selects 1, which -5 keeps.
    int32_t track, streamIndex;
  } cases[] = {{2, 4}, {3, 4}, {-1, 4}, {1, 3}, {100, 3}, {0, 1}, {-5, 1}};
  for (const auto& c : cases) {
    engine.player.SelectAudioTrack(c.track);
    EXPECT_EQ(engine.player.audioStreamIndex, c.streamIndex) << "track " << c.track;
  }
  // The selected track's time base times the audio stage.
  EXPECT_DOUBLE_EQ(engine.player.audioTimeBase, 0.001);
}

TEST(PlayerOpenTest, OpensPausedAndReportsTheDuration) {
  EngineHarness engine;
  engine.Open(RawVideoPcmAvi());
  ASSERT_TRUE(engine.player.IsOpened());
  // The demux thread exists as soon as the movie is open; it is the paused state that keeps it
  // from reading.
  EXPECT_NE(engine.player.demuxThread, nullptr);
  EXPECT_FALSE(engine.player.IsPlaying());
  EXPECT_FALSE(engine.player.IsEndOfFile());
  // In milliseconds: 50 pictures of 40 ms each.
  EXPECT_EQ(engine.player.GetDuration(), 2000);
  EXPECT_EQ(engine.player.GetCurrentPlayingTime(), 0);
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(engine.recorder.VideoCount(), 0u) << "nothing is read before Play";
  engine.player.Play();
  EXPECT_TRUE(engine.player.IsPlaying());
  engine.player.Pause();
  EXPECT_FALSE(engine.player.IsPlaying());
}

TEST(PlayerOpenTest, EveryQueryAnswersZeroAfterClose) {
  EngineHarness engine;
  // Some pictures are shown first, so that Close has a pipeline at work to take down and not just
  // an opened file.
  ASSERT_TRUE(engine.OpenAndPlay(ThreeAudioTracksMkv(), 3));
  engine.player.Close();

  EXPECT_FALSE(engine.player.IsOpened());
  EXPECT_EQ(engine.player.demuxThread, nullptr);
  EXPECT_FALSE(engine.player.IsPlaying());
  EXPECT_FALSE(engine.player.IsEndOfFile());
  EXPECT_EQ(engine.player.GetDuration(), 0);
  EXPECT_EQ(engine.player.GetNumberOfAudioTracks(), 0);
  EXPECT_EQ(engine.player.GetCurrentPlayingTime(), 0);
  EXPECT_EQ(engine.player.formatContext, nullptr);
  EXPECT_EQ(engine.player.videoStage, nullptr);
  EXPECT_EQ(engine.player.audioStage, nullptr);
  EXPECT_EQ(engine.player.videoDecoder, nullptr);
  EXPECT_EQ(engine.player.audioDecoder, nullptr);
  EXPECT_EQ(engine.player.videoScaler, nullptr);
  EXPECT_EQ(engine.player.audioResampler, nullptr);

  // Operations on a closed engine do nothing; closing again is harmless.
  engine.player.Play();
  engine.player.Seek(500);
  engine.player.Stop();
  engine.player.SelectAudioTrack(1);
  EXPECT_FALSE(engine.player.IsPlaying());
  // A seek without a movie must not leave a request pending, which a later open could find.
  EXPECT_FALSE(engine.player.seeking);
  engine.player.Close();
  EXPECT_FALSE(engine.player.IsOpened());

  // No frame reaches the owner once Close has returned.
  const size_t delivered = engine.recorder.VideoCount();
  // Longer than two picture intervals of 40 ms, so a stage still releasing pictures would show up
  // in the count.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(engine.recorder.VideoCount(), delivered);
}

TEST(PlayerOpenTest, CloseOnAnEngineNeverOpened) {
  // No harness here: the engine gets three null arguments, and neither Close nor the destructor
  // may rely on an earlier Open.
  CFFPlayer player(nullptr, nullptr, nullptr);
  player.Close();
  player.Close();
  EXPECT_FALSE(player.IsOpened());
  EXPECT_EQ(player.GetDuration(), 0);
}

TEST(PlayerOpenTest, RejectedPathsLeaveTheEngineClosedWithoutDemuxThread) {
  const std::string garbage = ScratchDir() + "/not_a_movie.mp4";
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before the engine opens it.
  std::ofstream(garbage) << "this is no movie at all";
  const std::string paths[] = {"/nonexistent/movie.mp4", garbage, ""};
  for (const std::string& path : paths) {
    EngineHarness engine;
    engine.Open(path);
    EXPECT_FALSE(engine.player.IsOpened()) << path;
    EXPECT_EQ(engine.player.demuxThread, nullptr) << path;
    EXPECT_EQ(engine.player.formatContext, nullptr) << path;
    EXPECT_EQ(engine.player.GetDuration(), 0) << path;
    // A later open of a real movie works on the same engine.
    engine.Open(RawVideoPcmAvi());
    EXPECT_TRUE(engine.player.IsOpened()) << path;
  }
}

TEST(PlayerOpenTest, UnconvertiblePathRaisesTheConversionError) {
#ifdef _WIN32
  GTEST_SKIP() << "the ANSI code page sizes every text (an unpaired surrogate becomes '?')";
#endif
  EngineHarness engine;
  const std::u16string unpaired = {u'a', char16_t(0xD800), u'b'};
  try {
    engine.player.Open(unpaired);
    FAIL() << "no exception";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "Failed to calculate buffer size for conversion.");
  }
  // The exception must leave nothing half open: the engine reports closed, and the same object
  // then opens a real movie.
  EXPECT_FALSE(engine.player.IsOpened());
  engine.Open(RawVideoPcmAvi());
  EXPECT_TRUE(engine.player.IsOpened());
}

TEST(PlayerOpenTest, OpenWhileOpenReplacesTheMovie) {
  EngineHarness engine;
  ASSERT_TRUE(engine.OpenAndPlay(ThreeAudioTracksMkv(), 2));

  // There is no Close in between: Open itself has to end the movie that is still playing.
  engine.Open(PcmOnlyWav());
  ASSERT_TRUE(engine.player.IsOpened());
  EXPECT_NE(engine.player.demuxThread, nullptr);
  // The video stage is there even for a movie without pictures; only the stream index tells that
  // there are none.
  EXPECT_NE(engine.player.videoStage, nullptr);
  EXPECT_EQ(engine.player.videoStreamIndex, -1);
  EXPECT_EQ(engine.player.audioStreamIndex, 0);
  EXPECT_EQ(engine.player.GetNumberOfAudioTracks(), 1);
  EXPECT_EQ(engine.player.GetDuration(), 1000);
  EXPECT_FALSE(engine.player.IsPlaying()) << "a new movie opens paused";

  // The recorder keeps counting across both movies, so the new one is measured against what the
  // first had delivered.
  const size_t videoBefore = engine.recorder.VideoCount();
  const size_t audioBefore = engine.recorder.AudioCount();
  engine.player.Play();
  EXPECT_TRUE(engine.recorder.WaitForAudio(audioBefore + 5, 5s));
  EXPECT_EQ(engine.recorder.VideoCount(), videoBefore) << "the sound-only movie has no pictures";
}

TEST(PlayerOpenTest, FfmpegPrintsNothing) {
  const std::string truncated = ScratchDir() + "/truncated.mp4";
  {
    // The first 600 bytes still begin like an MP4 file but break off early, which gives FFmpeg
    // something to complain about.
    const std::string head = ReadFileBytes(H264OnlyMp4()).substr(0, 600);
    std::ofstream(truncated, std::ios::binary) << head;
  }
  // From here to GetCapturedStderr the test must not return early, or stderr would stay redirected
  // for the tests after it. The inner block destroys the engine before the text is collected, so
  // messages from closing count too.
  testing::internal::CaptureStderr();
  {
    EngineHarness engine;
    engine.Open(truncated);
    engine.Open("/nonexistent/movie.mkv");
    engine.Open(RawVideoPcmAvi());
    engine.player.Play();
    engine.recorder.WaitForVideo(5, 5s);
    // A direct call at error level, which FFmpeg's default logging would print, shows that the log
    // itself is silenced and that the opens above did not merely happen to be quiet.
    av_log(nullptr, AV_LOG_ERROR, "an error FFmpeg would print\n");
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace
}  // namespace velmora::test
