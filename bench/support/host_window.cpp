/*
 * Opens an X connection of its own, maps a black window and returns once the server reports it
 * mapped; the destructor releases whatever Open obtained, also after a failure halfway.
 */
#include "support/host_window.h"

#include <X11/Xlib.h>

namespace velmora::bench {

HostWindow::~HostWindow() {
  if (display == nullptr) return;
  if (window != 0) XDestroyWindow(display, window);
  XCloseDisplay(display);
}

bool HostWindow::Open(int width, int height) {
  display = XOpenDisplay(nullptr);
  if (display == nullptr) return false;
  const int screen = DefaultScreen(display);
  window = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, unsigned(width),
                               unsigned(height), 0, BlackPixel(display, screen),
                               BlackPixel(display, screen));
  if (window == 0) return false;
  // Selected before the map request, or the MapNotify that the loop waits for might never be
  // delivered.
  XSelectInput(display, window, StructureNotifyMask);
  XMapWindow(display, window);
  // Mapped before the library adopts it, as a host's window would be.
  XEvent event;
  do {
    XNextEvent(display, &event);
  } while (event.type != MapNotify);
  XSelectInput(display, window, NoEventMask);
  XSync(display, False);
  return true;
}

}  // namespace velmora::bench
