// The presentation wait: a frame is released once its media time's lead over
// the previous frame has passed since that frame's release, at once when it
// is late, behind, or more than 50 ms away from its anchor.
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
      {"50 ms ahead is still paced", 1000, 0ms, 1050, 50},
      {"more than 50 ms ahead", 1000, 0ms, 1063, -1},
      {"51 ms ahead", 1000, 0ms, 1051, -1},
      {"behind the anchor", 1000, 0ms, 960, -1},
      {"same media time", 1000, 0ms, 1000, -1},
      {"more than 50 ms since the release", 1000, 60ms, 1038, -1},
      {"51 ms since the release", 1000, 51ms, 1050, -1},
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
