// Network input through a small HTTP server on 127.0.0.1: a stream plays
// and seeks; a stalled server holds up neither Seek nor Close, and an open
// that gets no answer gives up.
#include <gtest/gtest.h>

#include <chrono>

#include "engine/engine_harness.h"
#include "media/fixtures.h"
#include "support/loopback_http_server.h"

namespace velmora::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Generous bound for operations that must not wait on a stalled input.
constexpr auto kPrompt = 3s;

// Waits until the server has sent all it will and the demux thread, having
// read it, is blocked on the silent connection (no picture for a second).
void WaitForTheStall(LoopbackHttpServer& server, FrameRecorder& recorder) {
  for (int i = 0; i < 400 && !server.Stalled(); ++i) std::this_thread::sleep_for(25ms);
  ASSERT_TRUE(server.Stalled());
  ASSERT_TRUE(recorder.WaitForQuiet(1s, 20s));
}

template <typename Operation>
Clock::duration Timed(Operation operation) {
  const auto start = Clock::now();
  operation();
  return Clock::now() - start;
}

TEST(PlayerHttpTest, PlaysAndSeeksAStreamServedOverHttp) {
  LoopbackHttpServer server(ReadFileBytes(H264KeyEverySecondTs()));
  EngineHarness engine;
  ASSERT_TRUE(engine.OpenAndPlay(server.Url("movie.ts"), 10));
  EXPECT_EQ(engine.player.videoStreamCount, 1);

  const size_t before = engine.recorder.VideoCount();
  engine.player.Seek(5000);  // on the stream's own timeline
  ASSERT_TRUE(engine.recorder.WaitForVideo(before + 5, 10s));
  const int64_t lastMs = StreamTimeToMilliseconds(engine.recorder.Video().back().pts, 1.0 / 90000);
  EXPECT_GE(lastMs, 4000);
  EXPECT_LT(lastMs, 7000);
  EXPECT_GE(server.Requests(), 2) << "the seek asked for another part of the stream";
}

TEST(PlayerHttpTest, StalledStreamHoldsUpNeitherSeekNorClose) {
  const std::string body = ReadFileBytes(FaststartH264Mp4());
  ASSERT_GT(body.size(), 10000u);
  LoopbackHttpServer server(body, LoopbackHttpServer::Mode::kStallBody, body.size() * 2 / 5);
  EngineHarness engine;
  ASSERT_TRUE(engine.OpenAndPlay(server.Url("movie.mp4"), 10));
  ASSERT_NO_FATAL_FAILURE(WaitForTheStall(server, engine.recorder));

  EXPECT_LT(Timed([&] { engine.player.Seek(0); }), kPrompt);
  // Reading from the new position asks the server again, which never answers.
  engine.player.Play();
  std::this_thread::sleep_for(300ms);
  EXPECT_LT(Timed([&] { engine.player.Seek(4000); }), kPrompt);
  std::this_thread::sleep_for(300ms);
  EXPECT_GE(server.Requests(), 2);
  EXPECT_LT(Timed([&] { engine.player.Close(); }), kPrompt);
  EXPECT_FALSE(engine.player.IsOpened());
}

TEST(PlayerHttpTest, StreamThatResumesAfterAnAbortedReadStillReportsItsEnd) {
  const std::string body = ReadFileBytes(FaststartH264Mp4());
  LoopbackHttpServer server(body, LoopbackHttpServer::Mode::kStallBodyOnce, body.size() / 2);
  EngineHarness engine;
  ASSERT_TRUE(engine.OpenAndPlay(server.Url("movie.mp4"), 10));
  ASSERT_NO_FATAL_FAILURE(WaitForTheStall(server, engine.recorder));

  // The seek aborts the stalled read; going back, the stream is asked for
  // again and delivered in full, up to its end.
  engine.player.Seek(0);
  bool ended = false;
  for (int i = 0; i < 400 && !ended; ++i) {
    std::this_thread::sleep_for(25ms);
    ended = engine.player.IsEndOfFile();
  }
  EXPECT_TRUE(ended);
  EXPECT_GE(server.Requests(), 2);
  engine.player.Pause();
}

TEST(PlayerHttpTest, OpenGivesUpOnAServerThatNeverAnswers) {
  LoopbackHttpServer server("", LoopbackHttpServer::Mode::kStallAlways);
  EngineHarness engine;
  const auto took = Timed([&] { engine.Open(server.Url("movie.mp4")); });
  EXPECT_FALSE(engine.player.IsOpened());
  EXPECT_EQ(engine.player.demuxThread, nullptr);
  EXPECT_GE(server.Requests(), 1);
  EXPECT_GE(took, std::chrono::milliseconds(CFFPlayer::kInputStallTimeoutMs) - 1s);
  EXPECT_LT(took, std::chrono::milliseconds(CFFPlayer::kInputStallTimeoutMs) + 10s);
}

}  // namespace
}  // namespace velmora::test
