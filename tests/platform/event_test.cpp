/*
 * Checks that a manual-reset event keeps its signal through any number of waits until Reset, that
 * a timed wait lasts its full time, and that one Set releases two threads blocked at once.
 */
#include "platform/event/event.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace velmora {
namespace {

using Clock = std::chrono::steady_clock;

TEST(ManualResetEvent, StaysSignalledUntilReset) {
  ManualResetEvent event(false);
  EXPECT_FALSE(event.Wait(0));
  event.Set();
  EXPECT_TRUE(event.Wait(0));
  EXPECT_TRUE(event.Wait(0)) << "a wait must not consume the signal";
  EXPECT_TRUE(event.Wait(ManualResetEvent::kInfinite));
  event.Reset();
  EXPECT_FALSE(event.Wait(0));
  EXPECT_TRUE(ManualResetEvent(true).Wait(0));
}

TEST(ManualResetEvent, TimedWaitTimesOutAndSetWakesEveryWaiter) {
  ManualResetEvent event(false);
  const auto start = Clock::now();
  EXPECT_FALSE(event.Wait(30));
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(30));

  std::atomic<int> woken{0};
  // Wait's bool adds 1 on a signal and 0 on a time-out, so a final count of 2 means both threads
  // were signalled.
  std::thread a([&] { woken += event.Wait(ManualResetEvent::kInfinite); });
  std::thread b([&] { woken += event.Wait(10000); });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(woken.load(), 0);
  event.Set();
  a.join();
  b.join();
  EXPECT_EQ(woken.load(), 2);
}

}  // namespace
}  // namespace velmora
