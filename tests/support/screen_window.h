// A window of the host's kind on the real display, for tests that read back
// what the display backend put on the screen: an X11 window on Linux (the
// SDL display, screen_window_sdl.cpp), a Win32 window on Windows (the
// Direct3D 9 display, screen_window_d3d9.cpp). Its pixels can be read while
// other windows cover it (X11: kept off-screen as well, with Composite).
//
// One thread at a time uses a window; the library may draw into it from
// another.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace velmora::test {

class ScreenWindow {
 public:
  virtual ~ScreenWindow() = default;

  // The native window handle to give the library (0 when none was made).
  virtual uintptr_t Id() const = 0;
  // The screen position of the client area's top-left pixel, as the window
  // sits now.
  virtual void ScreenOrigin(int32_t* x, int32_t* y) = 0;
  // Moves the window by (dx, dy) pixels on the screen and waits until it is there.
  virtual void MoveBy(int32_t dx, int32_t dy) = 0;
  // The client area's pixels as 0xRRGGBB values, row by row; empty when they
  // cannot be read.
  virtual std::vector<uint32_t> Capture() = 0;

  int32_t width = 0;
  int32_t height = 0;
};

// A mapped window whose client area is width x height pixels at (x, y) of
// the screen; null when there is no display to put it on.
std::unique_ptr<ScreenWindow> MakeScreenWindow(int32_t x, int32_t y, int32_t width, int32_t height);

}  // namespace velmora::test
