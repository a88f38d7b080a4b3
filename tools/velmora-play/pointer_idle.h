// When the demo host hides the pointer: while full screen, after two seconds
// without movement. Used on the window's thread only.
#pragma once

#include <chrono>

namespace velmora::play {

class PointerIdle {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr auto kHideAfter = std::chrono::seconds(2);

  // The pointer moved (or the window changed between full screen and not).
  void Moved(Clock::time_point now) { lastMove = now; }
  // Whether the pointer is shown at `now`.
  bool Visible(Clock::time_point now, bool fullScreen) const {
    return !fullScreen || now - lastMove < kHideAfter;
  }

 private:
  Clock::time_point lastMove = Clock::now();
};

}  // namespace velmora::play
