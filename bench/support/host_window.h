// A plain X11 window for the library to draw into, as a host would make it.
#pragma once

#include <cstdint>

struct _XDisplay;

namespace velmora::bench {

class HostWindow {
 public:
  HostWindow() = default;
  ~HostWindow();
  HostWindow(const HostWindow&) = delete;
  HostWindow& operator=(const HostWindow&) = delete;

  // Connects to $DISPLAY and maps a width x height window; false on failure.
  bool Open(int width, int height);
  uintptr_t Id() const { return window; }

 private:
  _XDisplay* display = nullptr;
  unsigned long window = 0;
};

}  // namespace velmora::bench
