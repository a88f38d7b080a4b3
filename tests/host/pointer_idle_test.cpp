// When the demo host hides the pointer.
#include "pointer_idle.h"

#include <gtest/gtest.h>

namespace {

using velmora::play::PointerIdle;
using namespace std::chrono_literals;

TEST(HostPointerIdle, HidesTwoSecondsAfterTheLastMoveOnlyWhileFullScreen) {
  PointerIdle pointer;
  const PointerIdle::Clock::time_point start = PointerIdle::Clock::now();
  pointer.Moved(start);
  EXPECT_TRUE(pointer.Visible(start + 1999ms, true));
  EXPECT_FALSE(pointer.Visible(start + 2s, true));
  EXPECT_TRUE(pointer.Visible(start + 10s, false));  // a window keeps its pointer
  pointer.Moved(start + 10s);
  EXPECT_TRUE(pointer.Visible(start + 11s, true));
  EXPECT_FALSE(pointer.Visible(start + 12s, true));
}

}  // namespace
