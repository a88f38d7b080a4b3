// A window on the display under test, for suites that run once over the real
// display backend and once over the fake: a window of the host's kind on the
// real display (support/screen_window.h), or a FakeDisplay with one window
// whose place the test sets. Either way: its handle, where it lies on the
// screen, a move, and what it shows. One thread at a time.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fakes/fake_display.h"
#include "platform/display/display.h"
#include "support/screen_window.h"

namespace velmora::test {

// The two displays such a suite runs over, as its test parameter, and their
// names in the tests' names.
enum class DisplayBackend { kFake, kReal };

inline std::string DisplayBackendName(const ::testing::TestParamInfo<DisplayBackend>& info) {
  return info.param == DisplayBackend::kFake ? "Fake" : "Real";
}

class DisplayScreen {
 public:
  // A window at `place` (its position and size) on the real display, or with
  // `fake`, window `fakeWindow` of a FakeDisplay whose presents take
  // `fakePresentDelay` each.
  DisplayScreen(bool fake, const DisplayPlacement& place, uintptr_t fakeWindow,
                std::chrono::microseconds fakePresentDelay);

  // False when no window could be made (no display).
  bool Ready() const { return fake || window; }
  // The window handle to give the library.
  uintptr_t Id() const { return fake ? fakeWindow : window->Id(); }
  // The fake display, or null on the real one.
  FakeDisplay* Fake() const { return fake.get(); }
  // The screen position of the window's top-left pixel, as it sits now.
  void Origin(int32_t* x, int32_t* y);
  void MoveBy(int32_t dx, int32_t dy);
  // The window's pixels as 0xRRGGBB values, row by row; empty when they
  // cannot be read (on the fake: before a present of the window's size).
  std::vector<uint32_t> Capture();

 private:
  std::unique_ptr<FakeDisplay> fake;
  uintptr_t fakeWindow = 0;
  DisplayPlacement place;
  std::unique_ptr<ScreenWindow> window;
};

}  // namespace velmora::test
