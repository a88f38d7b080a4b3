// The end of the input: the whole movie reaches the owner, down to its last
// picture and sound, and the demux thread idles at the end of the file.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <limits>
#include <ostream>
#include <thread>

#include "engine/engine_harness.h"
#include "media/fixtures.h"
#include "support/media_reader.h"
#include "support/scratch_dir.h"

namespace velmora::test {
namespace {

using namespace std::chrono_literals;

// What the movie holds: its video packets, the largest decoding timestamp
// among them (the engine times every frame by its packet's decoding
// timestamp), and its sound decoded in full, in seconds.
struct MovieEnd {
  int videoPackets = 0;
  int64_t lastVideoTimestamp = std::numeric_limits<int64_t>::min();  // decoding
  int64_t lastShownTimestamp = std::numeric_limits<int64_t>::min();  // presentation
  double soundSeconds = 0;
};

MovieEnd ReadMovieEnd(const std::string& path) {
  MovieEnd end;
  {
    MediaReader reader(path);
    const int video = reader.StreamIndex(AVMEDIA_TYPE_VIDEO);
    PacketPtr packet(av_packet_alloc());
    while (reader.Next(video, packet.get())) {
      ++end.videoPackets;
      end.lastVideoTimestamp = std::max(end.lastVideoTimestamp, packet->dts);
      end.lastShownTimestamp = std::max(end.lastShownTimestamp, packet->pts);
    }
  }
  CFFDecodeAudio decoder;
  OwnedFrames sound;
  DecodeStream(decoder, path, AVMEDIA_TYPE_AUDIO, sound);
  for (const AVFrame* frame : sound.items) {
    end.soundSeconds += double(frame->nb_samples) / frame->sample_rate;
  }
  return end;
}

struct EndCase {
  const char* name;
  std::string (*movie)();
  int32_t videoThreads;
};

void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }

class PlayerEndTest : public ::testing::TestWithParam<EndCase> {};

// Every picture arrives, the last one at the movie's last frame time, and
// every sample of the sound is handed over: with one decoding thread the
// codec holds back the B-frame reorder delay, with 16 one more picture per
// further thread.
TEST_P(PlayerEndTest, LastPictureAndSoundReachTheOwner) {
  const EndCase& c = GetParam();
  const std::string path = c.movie();
  const MovieEnd movie = ReadMovieEnd(path);
  ASSERT_EQ(movie.videoPackets, 75);
  ASSERT_GT(movie.soundSeconds, 2.9);

  EngineHarness engine;
  engine.Open(path);
  ASSERT_TRUE(engine.player.IsOpened());
  {
    std::lock_guard<std::mutex> lock(*engine.player.videoDecoderLock);
    engine.player.videoDecoder->threadCount = c.videoThreads;
  }
  engine.player.Play();
  ASSERT_TRUE(engine.recorder.WaitUntil(
      [&](FrameRecorder& r) { return int(r.video().size()) >= movie.videoPackets; }, 20s))
      << engine.recorder.VideoCount() << " of " << movie.videoPackets << " pictures";
  EXPECT_TRUE(engine.recorder.WaitForQuiet(500ms, 10s));
  EXPECT_TRUE(engine.player.IsEndOfFile());
  EXPECT_TRUE(engine.player.IsPlaying());
  {
    std::lock_guard<std::mutex> lock(*engine.player.videoDecoderLock);
    ASSERT_NE(engine.player.videoDecoder->codecContext, nullptr);
    EXPECT_EQ(engine.player.videoDecoder->codecContext->thread_count, c.videoThreads);
  }
  const int64_t position = engine.player.GetCurrentPlayingTime();
  const double timeBase = engine.player.videoTimeBase;
  const AVRational timeBaseQ = engine.player.videoTimeBaseQ;
  engine.player.Close();

  const std::vector<RecordedVideo> video = engine.recorder.Video();
  EXPECT_EQ(int(video.size()), movie.videoPackets);
  EXPECT_EQ(video.back().pts, movie.lastVideoTimestamp);
  for (size_t i = 1; i < video.size(); ++i) EXPECT_GT(video[i].pts, video[i - 1].pts) << i;
  // The last picture's presentation time, counted from the movie's start
  // (MPEG-TS: the muxer's 1.4 s).
  const int64_t start = MicrosecondsToStreamTime(MovieStartUs(ContainerStartUs(path)), timeBaseQ);
  EXPECT_EQ(position, PositionMilliseconds(movie.lastShownTimestamp, start, timeBase));

  const double heardSeconds = double(engine.recorder.LeftSampleCount()) / 44100;
  EXPECT_NEAR(heardSeconds, movie.soundSeconds, 0.001);
}

INSTANTIATE_TEST_SUITE_P(Movies, PlayerEndTest,
                         ::testing::Values(EndCase{"Mp4OneThread", H264BFramesAacMp4, 1},
                                           EndCase{"Mp4SixteenThreads", H264BFramesAacMp4, 16},
                                           EndCase{"TsOneThread", H264BFramesMp2Ts, 1},
                                           EndCase{"TsSixteenThreads", H264BFramesMp2Ts, 16}),
                         [](const auto& info) { return std::string(info.param.name); });

// Container reads by the demux thread during `span`.
int64_t ReadsDuring(CFFPlayer& player, std::chrono::milliseconds span) {
  const int64_t before = player.containerReads;
  std::this_thread::sleep_for(span);
  return player.containerReads - before;
}

// Playing at the end of the file, the demux thread reads again only every
// 50 ms (so that an input that grows is still followed), not at once; paused,
// not at all. A seek still plays from its target to the last frame.
TEST(PlayerEndIdleTest, ReadsTheEndOfFileRarelyAndASeekPlaysAgain) {
  EngineHarness engine;
  engine.Open(RawVideoPcmAvi());
  ASSERT_TRUE(engine.player.IsOpened());
  engine.player.Play();
  ASSERT_TRUE(
      engine.recorder.WaitUntil([](FrameRecorder& r) { return r.video().size() == 50; }, 10s));
  ASSERT_TRUE(engine.player.IsEndOfFile());

  const int64_t playing = ReadsDuring(engine.player, 1000ms);
  EXPECT_LE(playing, 25) << "about one read per 50 ms";
  EXPECT_GE(playing, 2) << "the end is read again";
  EXPECT_TRUE(engine.player.IsPlaying());

  engine.player.Pause();
  std::this_thread::sleep_for(100ms);  // a read in progress ends
  EXPECT_EQ(ReadsDuring(engine.player, 300ms), 0);

  engine.player.Play();
  engine.player.Seek(0);
  EXPECT_FALSE(engine.player.IsEndOfFile());
  ASSERT_TRUE(engine.recorder.WaitUntil(
      [](FrameRecorder& r) { return r.video().size() == 50 + 50 && r.video().back().pts == 49; },
      10s))
      << engine.recorder.VideoCount();
  EXPECT_EQ(engine.recorder.Video()[50].pts, 0);
  EXPECT_TRUE(engine.player.IsEndOfFile());
  EXPECT_LE(ReadsDuring(engine.player, 500ms), 13);
  engine.player.Close();
}

// An input that grows after its end was read (a recording still being
// written), appended here in two halves: the demux thread reads it again,
// and every picture of the movie arrives once, in order. The decoder,
// drained at the first end, takes up again from the key frame before the
// last picture it gave, and the pictures it gave before are not repeated.
TEST(PlayerEndIdleTest, AGrowingInputShowsEveryPictureOnce) {
#ifdef _WIN32
  // Seen under Wine: once FFmpeg's file input has read to the end, it never
  // sees the bytes appended after it (the C runtime's read keeps answering
  // end of file), so the engine's reads after the end find nothing new.
  GTEST_SKIP() << "a file that grows is not followed by the Windows file input";
#endif
  const std::string movie = H264BFramesMp2Ts();
  const MovieEnd end = ReadMovieEnd(movie);
  ASSERT_EQ(end.videoPackets, 75);
  const std::string whole = ReadFileBytes(movie);
  const size_t half = whole.size() / 2 / 188 * 188;  // whole transport packets
  const std::string path = ScratchDir() + "/growing.ts";
  {
    std::ofstream out(path, std::ios::binary);
    out.write(whole.data(), std::streamsize(half));
  }
  EngineHarness engine;
  engine.Open(path);
  ASSERT_TRUE(engine.player.IsOpened());
  {
    std::lock_guard<std::mutex> lock(*engine.player.videoDecoderLock);
    engine.player.videoDecoder->threadCount = 1;
  }
  engine.player.Play();
  ASSERT_TRUE(engine.recorder.WaitForVideo(10, 10s));
  for (int i = 0; i < 400 && !engine.player.IsEndOfFile(); ++i) std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(engine.player.IsEndOfFile());
  ASSERT_TRUE(engine.recorder.WaitForQuiet(300ms, 10s));
  const size_t first = engine.recorder.VideoCount();
  {
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out.write(whole.data() + half, std::streamsize(whole.size() - half));
  }
  EXPECT_TRUE(engine.recorder.WaitForVideo(75, 10s))
      << first << " pictures, then " << engine.recorder.VideoCount();
  ASSERT_TRUE(engine.recorder.WaitForQuiet(500ms, 10s));
  const std::vector<RecordedVideo> video = engine.recorder.Video();
  EXPECT_EQ(video.size(), 75u) << first << " before the second half";
  for (size_t i = 1; i < video.size(); ++i) EXPECT_GT(video[i].pts, video[i - 1].pts) << i;
  EXPECT_EQ(video.back().pts, end.lastVideoTimestamp);
  const double heardSeconds = double(engine.recorder.LeftSampleCount()) / 44100;
  EXPECT_NEAR(heardSeconds, end.soundSeconds, 0.03) << "the sound comes once as well";
  engine.player.Close();
}

// Paused in the last second, after the end of the input was read, the
// stages stop at their hold-back as after any pause; Play releases the rest.
TEST(PlayerEndIdleTest, PauseAfterTheEndWasReadHoldsTheLastFrames) {
  EngineHarness engine;
  engine.Open(RawVideoPcmAvi());
  ASSERT_TRUE(engine.player.IsOpened());
  engine.player.Play();
  ASSERT_TRUE(
      engine.recorder.WaitUntil([](FrameRecorder& r) { return r.video().size() >= 42; }, 10s));
  ASSERT_TRUE(engine.player.IsEndOfFile()) << "42 pictures leave 8 in a stage that holds 9 back";
  engine.player.Pause();
  const size_t paused = engine.recorder.VideoCount();
  ASSERT_TRUE(engine.recorder.WaitForQuiet(500ms, 10s));
  EXPECT_FALSE(engine.player.IsPlaying());
  EXPECT_LE(engine.recorder.VideoCount(), paused + 1) << "at most the picture being presented";
  const size_t sound = engine.recorder.AudioCount();
  std::this_thread::sleep_for(500ms);
  EXPECT_LT(engine.recorder.VideoCount(), 50u);
  EXPECT_EQ(engine.recorder.AudioCount(), sound) << "no sound while paused";

  engine.player.Play();
  EXPECT_TRUE(engine.recorder.WaitUntil(
      [](FrameRecorder& r) { return r.video().size() == 50 && r.video().back().pts == 49; }, 10s))
      << engine.recorder.VideoCount();
  EXPECT_TRUE(engine.recorder.WaitForAudio(sound + 1, 10s)) << "the last sound follows";
  engine.player.Close();
}

// Close during the drain at the end of the input does not wait for the
// drained pictures, which the stage would take at playback pace (with 32
// decoding threads the codec holds back about 31 pictures, over a second of
// them).
TEST(PlayerEndIdleTest, CloseDuringTheDrainDoesNotWaitForIt) {
  EngineHarness engine;
  engine.Open(H264BFramesAacMp4());
  ASSERT_TRUE(engine.player.IsOpened());
  {
    std::lock_guard<std::mutex> lock(*engine.player.videoDecoderLock);
    engine.player.videoDecoder->threadCount = 32;
  }
  engine.player.Play();
  ASSERT_TRUE(engine.recorder.WaitForVideo(1, 10s));
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (!engine.player.IsEndOfFile() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  ASSERT_TRUE(engine.player.IsEndOfFile());
  const size_t shown = engine.recorder.VideoCount();
  ASSERT_LT(shown, 50u) << "the drain has far to go";
  const auto start = std::chrono::steady_clock::now();
  engine.player.Close();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms);
  EXPECT_FALSE(engine.player.IsOpened());
}

}  // namespace
}  // namespace velmora::test
