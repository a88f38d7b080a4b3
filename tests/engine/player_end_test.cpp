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
  int64_t lastVideoTimestamp = std::numeric_limits<int64_t>::min();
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
  engine.player.Close();

  const std::vector<RecordedVideo> video = engine.recorder.Video();
  EXPECT_EQ(int(video.size()), movie.videoPackets);
  EXPECT_EQ(video.back().pts, movie.lastVideoTimestamp);
  for (size_t i = 1; i < video.size(); ++i) EXPECT_GT(video[i].pts, video[i - 1].pts) << i;
  EXPECT_EQ(position, StreamTimeToMilliseconds(movie.lastVideoTimestamp, timeBase));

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

// An input that grows after its end was read: the demux thread reads it
// again and the new part plays. The decoder, drained at the first end, takes
// up again at the next key frame (25 pictures before the movie's end).
TEST(PlayerEndIdleTest, AGrowingInputIsFollowed) {
#ifdef _WIN32
  // Seen under Wine: once FFmpeg's file input has read to the end, it never
  // sees the bytes appended after it (the C runtime's read keeps answering
  // end of file), so the engine's reads after the end find nothing new.
  GTEST_SKIP() << "a file that grows is not followed by the Windows file input";
#endif
  const std::string whole = ReadFileBytes(H264BFramesMp2Ts());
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
  EXPECT_TRUE(engine.recorder.WaitForVideo(first + 20, 10s))
      << first << " pictures, then " << engine.recorder.VideoCount();
  engine.player.Close();
}

}  // namespace
}  // namespace velmora::test
