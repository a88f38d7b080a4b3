// Network input through a small HTTP server on 127.0.0.1: a stream plays
// and seeks; a stalled server holds up neither Seek nor Close, is told to the
// owner once the network bound has passed without data, and an open that
// gets no answer gives up, saying so. An HLS stream, whose segments arrive through
// nested inputs, opens however long it takes while its bytes flow, and is
// abandoned once they stop.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "engine/engine_harness.h"
#include "media/fixtures.h"
#include "support/loopback_http_server.h"

namespace velmora::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Generous bound for operations that must not wait on a stalled input.
constexpr auto kPrompt = 3s;

// An HLS stream of the MPEG-TS movie: "stream.m3u8" lists four segments
// cut at packet boundaries, each about 2 s of the movie.
LoopbackHttpServer::Files HlsStream() {
  const std::string movie = ReadFileBytes(H264KeyEverySecondTs());
  const size_t packets = movie.size() / 188;
  LoopbackHttpServer::Files files;
  std::string playlist =
      "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:2\n#EXT-X-MEDIA-SEQUENCE:0\n"
      "#EXT-X-PLAYLIST-TYPE:VOD\n";
  for (size_t i = 0; i < 4; ++i) {
    const size_t from = packets * i / 4 * 188;
    const size_t to = i == 3 ? movie.size() : packets * (i + 1) / 4 * 188;
    const std::string name = "segment" + std::to_string(i) + ".ts";
    files[name] = movie.substr(from, to - from);
    playlist += "#EXTINF:2.0,\n" + name + "\n";
  }
  files["stream.m3u8"] = playlist + "#EXT-X-ENDLIST\n";
  return files;
}

// Waits until the server has sent all it will and the demux thread, having
// read it, is blocked on the silent connection (no picture for a second).
void WaitForTheStall(LoopbackHttpServer& server, FrameRecorder& recorder) {
  for (int i = 0; i < 400 && !server.Stalled(); ++i) std::this_thread::sleep_for(25ms);
  ASSERT_TRUE(server.Stalled());
  ASSERT_TRUE(recorder.WaitForQuiet(1s, 20s));
}

// The faults the engine tells its owner, with when they came.
struct FaultLog {
  std::mutex lock;
  std::vector<std::pair<EngineProblem, std::string>> faults;
  std::vector<Clock::time_point> times;

  static void Notice(void* owner, EngineProblem problem, const std::string& message);
  size_t Count() {
    std::lock_guard<std::mutex> hold(lock);
    return faults.size();
  }
};

FaultLog faultLog;

void FaultLog::Notice(void*, EngineProblem problem, const std::string& message) {
  std::lock_guard<std::mutex> hold(faultLog.lock);
  faultLog.faults.emplace_back(problem, message);
  faultLog.times.push_back(Clock::now());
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
  engine.player.Seek(5000);  // from the movie's start (the muxer's 1.4 s)
  ASSERT_TRUE(engine.recorder.WaitForVideo(before + 5, 10s));
  const int64_t lastMs = MsFromStart(engine.recorder.Video().back().pts, AVRational{1, 90000},
                                     ContainerStartUs(H264KeyEverySecondTs()));
  EXPECT_GE(lastMs, 5000);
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

// The demux thread's read waits on: the stall is told once the bound has
// passed without data, once, and the movie stays open and closes promptly.
TEST(PlayerHttpTest, AStreamThatStallsWhilePlayingIsToldOnceTheBoundHasPassed) {
  const std::string body = ReadFileBytes(FaststartH264Mp4());
  LoopbackHttpServer server(body, LoopbackHttpServer::Mode::kStallBody, body.size() * 2 / 5);
  EngineHarness engine;
  engine.player.SetFaultNotice(&FaultLog::Notice);
  const size_t before = faultLog.Count();
  ASSERT_TRUE(engine.OpenAndPlay(server.Url("movie.mp4"), 10));
  ASSERT_NO_FATAL_FAILURE(WaitForTheStall(server, engine.recorder));
  const Clock::time_point stalled = Clock::now();
  const auto bound = std::chrono::milliseconds(CFFPlayer::kInputStallTimeoutMs);
  while (faultLog.Count() == before && Clock::now() - stalled < bound + 10s) {
    std::this_thread::sleep_for(50ms);
  }
  ASSERT_EQ(faultLog.Count(), before + 1);
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(faultLog.Count(), before + 1) << "told once";
  {
    std::lock_guard<std::mutex> hold(faultLog.lock);
    EXPECT_EQ(faultLog.faults.back().first, EngineProblem::kNetwork);
    EXPECT_NE(faultLog.faults.back().second.find(server.Url("movie.mp4")), std::string::npos)
        << faultLog.faults.back().second;
    // The last data came at most a second before the stall was seen here.
    EXPECT_GE(faultLog.times.back() - stalled, bound - 2s);
  }
  EXPECT_TRUE(engine.player.IsOpened());
  EXPECT_LT(Timed([&] { engine.player.Close(); }), kPrompt);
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
  const std::string url = server.Url("movie.mp4");
  OpenOutcome outcome;
  const auto took =
      Timed([&] { outcome = engine.player.Open(std::u16string(url.begin(), url.end())); });
  EXPECT_FALSE(engine.player.IsOpened());
  EXPECT_EQ(outcome.problem, EngineProblem::kNetwork);
  EXPECT_NE(outcome.message.find(url), std::string::npos) << outcome.message;
  EXPECT_EQ(engine.player.demuxThread, nullptr);
  EXPECT_GE(server.Requests(), 1);
  EXPECT_GE(took, std::chrono::milliseconds(CFFPlayer::kInputStallTimeoutMs) - 1s);
  EXPECT_LT(took, std::chrono::milliseconds(CFFPlayer::kInputStallTimeoutMs) + 10s);
}

// The open reads the playlist and then, through a nested input, most of the
// first segment, which arrives slower than the cut-off: the bytes flowing
// keep it going. Cut off, it would skip the rest of the segment.
TEST(PlayerHttpTest, HlsStreamSlowerThanTheCutOffOpensAndPlaysFromItsFirstSegment) {
  const LoopbackHttpServer::Files files = HlsStream();
  // The first segment alone takes one and a half times the cut-off to arrive.
  const size_t rate =
      files.at("segment0.ts").size() * 1000 * 2 / (3 * CFFPlayer::kInputStallTimeoutMs);
  LoopbackHttpServer server(files, LoopbackHttpServer::Mode::kServe, 0, rate);
  EngineHarness engine;
  const auto took = Timed([&] { engine.Open(server.Url("stream.m3u8")); });
  ASSERT_TRUE(engine.player.IsOpened());
  EXPECT_GT(took, std::chrono::milliseconds(CFFPlayer::kInputStallTimeoutMs))
      << "the open did not outlast the cut-off, so this shows nothing";

  // Every picture from the first on, into the second segment (from 3.4 s).
  engine.player.Play();
  auto timeOf = [](const RecordedVideo& picture) {
    return StreamTimeToMilliseconds(picture.pts, 1.0 / 90000);
  };
  ASSERT_TRUE(engine.recorder.WaitUntil(
      [&](FrameRecorder& r) { return !r.video().empty() && timeOf(r.video().back()) >= 3400; },
      20s));
  const std::vector<RecordedVideo> pictures = engine.recorder.Video();
  EXPECT_EQ(timeOf(pictures.front()), 1400)
      << "the movie's first picture (MPEG-TS starts at 1.4 s)";
  for (size_t i = 1; i < pictures.size(); ++i) {
    ASSERT_EQ(timeOf(pictures[i]) - timeOf(pictures[i - 1]), 40) << "after picture " << i - 1;
  }
  EXPECT_EQ(server.Requests("segment0.ts"), 1);
  engine.player.Pause();
}

// Playlist served, but each segment stops after its first bytes: the open
// ends one cut-off after the last byte arrived, and nothing is opened.
TEST(PlayerHttpTest, HlsStreamWhoseSegmentsStallIsAbandonedWithinTheCutOff) {
  LoopbackHttpServer server(HlsStream(), LoopbackHttpServer::Mode::kStallAfterFirst, 2 * 188, 0);
  EngineHarness engine;
  const auto took = Timed([&] { engine.Open(server.Url("stream.m3u8")); });
  EXPECT_FALSE(engine.player.IsOpened());
  EXPECT_EQ(engine.player.demuxThread, nullptr);
  EXPECT_EQ(server.Requests("stream.m3u8"), 1);
  EXPECT_GE(server.Requests("segment0.ts"), 1);
  EXPECT_GE(took, std::chrono::milliseconds(CFFPlayer::kInputStallTimeoutMs) - 1s);
  EXPECT_LT(took, std::chrono::milliseconds(CFFPlayer::kInputStallTimeoutMs) + 5s);
}

}  // namespace
}  // namespace velmora::test
