// Looks at and types into another process's X11 window: what a user of the
// demo host sees and does.
#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velmora::test {

struct Picture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;  // width x height pixels, 3 bytes each
};

// Shares of the pixels of a picture that are clearly red, blue or black.
struct ColorShares {
  double red = 0;
  double blue = 0;
  double black = 0;
  double other = 0;
};
ColorShares Classify(const Picture& picture);

class WindowProbe {
 public:
  explicit WindowProbe(const std::string& display);
  ~WindowProbe();
  WindowProbe(const WindowProbe&) = delete;
  WindowProbe& operator=(const WindowProbe&) = delete;

  bool Connected() const { return display != nullptr; }
  // The window's current pixels; nothing when they cannot be read.
  std::optional<Picture> Capture(Window window);
  // Sends a key press and release of `key` to the window.
  void PressKey(Window window, KeySym key);
  // Asks the window to close, as a window manager's close button does.
  void RequestClose(Window window);
  void Resize(Window window, unsigned width, unsigned height);
  std::string Title(Window window);

 private:
  Display* display = nullptr;
};

}  // namespace velmora::test
