// The presentation wait: a frame is released once its media time's lead over
// the previous frame has passed since that frame's release; at once when it
// is late, at or behind its anchor, the first since a seek, or further ahead
// than the stage's longest gap (10 s of pictures, 50 ms of sound).
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "engine/ff_player.h"

namespace velmora {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Upper bound of "at once" and of the lateness of a paced release: generous,
// for a loaded machine.
constexpr int64_t kSlackMs = 25;

int64_t MsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

class PresentationClockTest : public ::testing::Test {
 protected:
  // Time base of 1/1000: timestamps are media milliseconds.
  void SetUp() override { engine.videoTimeBase = 0.001; }

  struct Release {
    int64_t waitedMs;      // time spent in the second wait
    int64_t sinceFirstMs;  // from the first release to the second
  };

  // Releases a first frame at media time `anchorMs`, waits `pause`, then
  // releases a frame at `nextMs`.
  Release WaitAfterAnchor(int64_t anchorMs, std::chrono::milliseconds pause, int64_t nextMs) {
    engine.WaitForPresentationTime(false, clock, anchorMs);
    const int64_t first = clock.anchorTime;
    std::this_thread::sleep_for(pause);
    const auto start = Clock::now();
    engine.WaitForPresentationTime(false, clock, nextMs);
    return {MsSince(start), (clock.anchorTime - first) / 1000000};
  }

  CFFPlayer engine{nullptr, nullptr, nullptr};
  PresentationClock clock;
};

TEST_F(PresentationClockTest, FirstFrameOnAZeroClockIsReleasedAtOnceAndAnchors) {
  const auto start = Clock::now();
  engine.WaitForPresentationTime(false, clock, 5000);
  EXPECT_LT(MsSince(start), kSlackMs);
  EXPECT_EQ(clock.anchorMediaMs, 5000);
  EXPECT_LE(clock.anchorTime, SteadyNowNs());
  EXPECT_GT(clock.anchorTime, SteadyNowNs() - 1000 * 1000000LL);
}

TEST_F(PresentationClockTest, FramesArePacedFromThePreviousRelease) {
  const struct {
    const char* what;
    int64_t anchorMs;
    std::chrono::milliseconds pause;
    int64_t nextMs;
    int64_t leadMs;  // released this long after the first; -1: at once
  } cases[] = {
      {"ready early, 38 ms ahead", 1000, 0ms, 1038, 38},
      {"30 ms of the lead already passed", 1000, 30ms, 1045, 45},
      {"50 ms ahead", 1000, 0ms, 1050, 50},
      {"63 ms ahead, 15 per second", 1000, 0ms, 1063, 63},
      {"behind the anchor", 1000, 0ms, 960, -1},
      {"same media time", 1000, 0ms, 1000, -1},
      {"later than its lead", 1000, 60ms, 1038, -1},
      {"as late as its lead", 1000, 51ms, 1050, -1},
  };
  for (const auto& c : cases) {
    clock = PresentationClock{};
    const Release release = WaitAfterAnchor(c.anchorMs, c.pause, c.nextMs);
    if (c.leadMs < 0) {
      EXPECT_LT(release.waitedMs, kSlackMs) << c.what;
    } else {
      EXPECT_GE(release.sinceFirstMs, c.leadMs) << c.what;
      EXPECT_LT(release.sinceFirstMs, c.leadMs + kSlackMs) << c.what;
    }
    EXPECT_EQ(clock.anchorMediaMs, c.nextMs) << c.what;
  }
}

// Long gaps, from an anchor released some time ago (so that even the gap of
// one picture in ten seconds is waited out briefly): the pictures of any
// rate down to one in 10 s are paced, a seek's landing and a jump beyond
// 10 s are not, and sound is not paced across a gap of more than 50 ms.
TEST_F(PresentationClockTest, PicturesOfLowFrameRatesArePacedAndJumpsAreNot) {
  engine.audioTimeBase = 0.001;
  const struct {
    const char* what;
    bool forAudio;
    int64_t gapMs;   // media time from the anchor to the frame (scaled)
    int64_t agoMs;   // the anchor's release, this long before the wait
    bool seekSince;  // a seek came after the anchor's release
    int64_t leadMs;  // released this long after the anchor; -1: at once
  } cases[] = {
      {"25 per second", false, 38, 10, false, 38},
      {"10 per second", false, 95, 10, false, 95},
      {"1 per second", false, 950, 800, false, 950},
      {"1 in 10 s", false, 9500, 9300, false, 9500},
      {"10 s ahead, the longest gap paced", false, 10000, 9800, false, 10000},
      {"a jump of 10 s and 1 ms", false, 10001, 9800, false, -1},
      {"a jump of an hour", false, 3600000, 100, false, -1},
      {"the landing of a seek, 1 s ahead", false, 950, 800, true, -1},
      {"a picture late after a stall", false, 950, 1200, false, -1},
      {"sound 23 ms ahead", true, 23, 5, false, 23},
      {"sound 50 ms ahead", true, 50, 5, false, 50},
      {"sound after a gap of 60 ms", true, 60, 5, false, -1},
  };
  for (const auto& c : cases) {
    PresentationClock& stageClock = c.forAudio ? engine.audioClock : clock;
    const int64_t anchor = SteadyNowNs() - c.agoMs * 1000000;
    stageClock = PresentationClock{anchor, 5000, engine.seekSerial.load()};
    if (c.seekSince) ++engine.seekSerial;
    const auto start = Clock::now();
    engine.WaitForPresentationTime(c.forAudio, stageClock, 5000 + c.gapMs);
    const int64_t sinceAnchorMs = (stageClock.anchorTime - anchor) / 1000000;
    if (c.leadMs < 0) {
      EXPECT_LT(MsSince(start), kSlackMs) << c.what;
    } else {
      EXPECT_GE(sinceAnchorMs, c.leadMs) << c.what;
      EXPECT_LT(sinceAnchorMs, c.leadMs + kSlackMs) << c.what;
    }
    // The frame released becomes the anchor, under the serial of now.
    EXPECT_EQ(stageClock.anchorMediaMs, 5000 + c.gapMs) << c.what;
    EXPECT_EQ(stageClock.anchorSerial, engine.seekSerial.load()) << c.what;
  }
}

// A long wait ends at once when a seek comes or the engine closes.
TEST_F(PresentationClockTest, ASeekOrCloseEndsTheWaitOfAPictureFarAhead) {
  const struct {
    const char* what;
    void (*end)(CFFPlayer&);
  } cases[] = {
      {"seek", [](CFFPlayer& player) { ++player.seekSerial; }},
      {"close", [](CFFPlayer& player) { player.closing = true; }},
  };
  for (const auto& c : cases) {
    engine.closing = false;
    clock = PresentationClock{SteadyNowNs(), 0, engine.seekSerial.load()};
    std::thread ender([&] {
      std::this_thread::sleep_for(100ms);
      c.end(engine);
    });
    const auto start = Clock::now();
    engine.WaitForPresentationTime(false, clock, 9500);
    const int64_t waited = MsSince(start);
    ender.join();
    EXPECT_GE(waited, 99) << c.what;
    EXPECT_LT(waited, 100 + kSlackMs * 4) << c.what;
  }
  engine.closing = false;
}

TEST_F(PresentationClockTest, LatenessIsNotMadeUpLater) {
  engine.WaitForPresentationTime(false, clock, 0);
  std::this_thread::sleep_for(30ms);
  engine.WaitForPresentationTime(false, clock, 20);  // 10 ms late: released at once
  const auto start = Clock::now();
  engine.WaitForPresentationTime(false, clock, 40);  // paced 20 ms from the late release
  const int64_t waited = MsSince(start);
  EXPECT_GE(waited, 19);
  EXPECT_LT(waited, 20 + kSlackMs);
}

TEST_F(PresentationClockTest, EachStageUsesItsOwnStreamTimeBase) {
  engine.videoTimeBase = 0.0;  // no video stream: every media time is 0
  engine.audioTimeBase = 1.0 / 44100;
  PresentationClock audio;
  engine.WaitForPresentationTime(true, audio, 0);
  auto start = Clock::now();
  engine.WaitForPresentationTime(true, audio, 1323);  // 30 ms of sound
  const int64_t audioWait = MsSince(start);
  EXPECT_GE(audioWait, 29);
  EXPECT_LT(audioWait, 30 + kSlackMs);

  engine.WaitForPresentationTime(false, clock, 0);
  start = Clock::now();
  engine.WaitForPresentationTime(false, clock, 1323);
  EXPECT_LT(MsSince(start), kSlackMs);
  EXPECT_EQ(clock.anchorMediaMs, 0);
}

}  // namespace
}  // namespace velmora
