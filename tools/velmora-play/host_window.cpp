/*
 * Runs a single top-level X11 window over its own display connection. Open connects, creates the
 * window and returns once it is mapped; after that, Wait sleeps on the connection and passes each
 * queued event to Handle, which gathers them into one Events value. The size kept in the object is
 * the last one seen, so Handle can tell a resize from a move. SetTitle and Wait use the connection
 * that Open made, so Open comes first.
 */
#include "host_window.h"

#include <X11/Xutil.h>
#include <poll.h>

namespace velmora::play {

HostWindow::~HostWindow() { Close(); }

bool HostWindow::Open(int width, int height, std::string& error) {
  display = XOpenDisplay(nullptr);
  if (!display) {
    error = "cannot open the X display (is DISPLAY set?)";
    return false;
  }
  const int screen = DefaultScreen(display);
  XSetWindowAttributes attributes{};
  attributes.background_pixel = BlackPixel(display, screen);
  attributes.event_mask = KeyPressMask | StructureNotifyMask;
  window = XCreateWindow(display, RootWindow(display, screen), 0, 0, unsigned(width),
                         unsigned(height), 0, CopyFromParent, InputOutput, CopyFromParent,
                         CWBackPixel | CWEventMask, &attributes);
  this->width = width;
  this->height = height;

  deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
  netWmName = XInternAtom(display, "_NET_WM_NAME", False);
  utf8String = XInternAtom(display, "UTF8_STRING", False);
  XSetWMProtocols(display, window, &deleteWindow, 1);
  XClassHint classHint{const_cast<char*>("velmora-play"), const_cast<char*>("Velmora")};
  XSetClassHint(display, window, &classHint);
  SetTitle("velmora-play");

  // The library's display device needs a mapped window.
  XMapWindow(display, window);
  // Takes only structure events of this window from the queue, so a key pressed in the meantime
  // stays there for Wait.
  for (XEvent event;;) {
    XWindowEvent(display, window, StructureNotifyMask, &event);
    if (event.type == MapNotify) break;
  }
  XSync(display, False);
  return true;
}

// Clearing the display makes a second call return at once, which the destructor relies on after an
// explicit Close.
void HostWindow::Close() {
  if (!display) return;
  if (window) XDestroyWindow(display, window);
  XCloseDisplay(display);
  display = nullptr;
  window = 0;
}

void HostWindow::SetTitle(const std::string& utf8Title) {
  // WM_NAME for every window manager, _NET_WM_NAME for the UTF-8 text.
  XStoreName(display, window, utf8Title.c_str());
  XChangeProperty(display, window, netWmName, utf8String, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(utf8Title.data()), int(utf8Title.size()));
  XFlush(display);
}

HostWindow::Events HostWindow::Wait(int timeoutMs) {
  Events events;
  // Xlib may already have read events into its own queue, where poll cannot see them; sleeping
  // then would delay them by up to the timeout.
  if (XPending(display) == 0) {
    pollfd connection{ConnectionNumber(display), POLLIN, 0};
    poll(&connection, 1, timeoutMs);
  }
  while (XPending(display) > 0) {
    XEvent event;
    XNextEvent(display, &event);
    Handle(event, events);
  }
  return events;
}

void HostWindow::Handle(const XEvent& event, Events& events) {
  switch (event.type) {
    case KeyPress: {
      XKeyEvent key = event.xkey;
      events.keys.push_back(XLookupKeysym(&key, (key.state & ShiftMask) ? 1 : 0));
      return;
    }
    case ConfigureNotify:
      // A plain move also sends ConfigureNotify, so only a changed width or height counts as a
      // resize.
      if (event.xconfigure.width != width || event.xconfigure.height != height) {
        width = event.xconfigure.width;
        height = event.xconfigure.height;
        events.resized = true;
      }
      return;
    case ClientMessage:
      if (Atom(event.xclient.data.l[0]) == deleteWindow) events.closeRequested = true;
      return;
    default:
      return;
  }
}

}  // namespace velmora::play
