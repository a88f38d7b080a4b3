// The demo host's window on X11.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>

#include "host_window.h"

namespace velmora::play {

struct HostWindow::Native {
  Display* display = nullptr;
  Window window = 0;
  Atom deleteWindow = 0;
  Atom netWmName = 0;
  Atom utf8String = 0;
  int width = 0;
  int height = 0;

  void Handle(const XEvent& event, Events& events);
};

HostWindow::HostWindow() : native(std::make_unique<Native>()) {}

HostWindow::~HostWindow() { Close(); }

VelmoraWindow HostWindow::Id() const { return static_cast<VelmoraWindow>(native->window); }

bool HostWindow::Open(int width, int height, std::string& error) {
  // The library draws from its own threads through its own X connection.
  XInitThreads();
  Native& n = *native;
  Display*& display = n.display;
  Window& window = n.window;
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
  n.width = width;
  n.height = height;

  n.deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
  n.netWmName = XInternAtom(display, "_NET_WM_NAME", False);
  n.utf8String = XInternAtom(display, "UTF8_STRING", False);
  XSetWMProtocols(display, window, &n.deleteWindow, 1);
  XClassHint classHint{const_cast<char*>("velmora-play"), const_cast<char*>("Velmora")};
  XSetClassHint(display, window, &classHint);
  SetTitle("velmora-play");

  // The library's display device needs a mapped window.
  XMapWindow(display, window);
  for (XEvent event;;) {
    XWindowEvent(display, window, StructureNotifyMask, &event);
    if (event.type == MapNotify) break;
  }
  XSync(display, False);
  return true;
}

void HostWindow::Close() {
  Native& n = *native;
  if (!n.display) return;
  if (n.window) XDestroyWindow(n.display, n.window);
  XCloseDisplay(n.display);
  n.display = nullptr;
  n.window = 0;
}

void HostWindow::SetTitle(const std::string& utf8Title) {
  Native& n = *native;
  // WM_NAME for every window manager, _NET_WM_NAME for the UTF-8 text.
  XStoreName(n.display, n.window, utf8Title.c_str());
  XChangeProperty(n.display, n.window, n.netWmName, n.utf8String, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(utf8Title.data()), int(utf8Title.size()));
  XFlush(n.display);
}

HostWindow::Events HostWindow::Wait(int timeoutMs) {
  Display* display = native->display;
  Events events;
  if (XPending(display) == 0) {
    pollfd connection{ConnectionNumber(display), POLLIN, 0};
    poll(&connection, 1, timeoutMs);
  }
  while (XPending(display) > 0) {
    XEvent event;
    XNextEvent(display, &event);
    native->Handle(event, events);
  }
  return events;
}

void HostWindow::Native::Handle(const XEvent& event, Events& events) {
  switch (event.type) {
    case KeyPress: {
      XKeyEvent key = event.xkey;
      events.keys.push_back(XLookupKeysym(&key, (key.state & ShiftMask) ? 1 : 0));
      return;
    }
    case ConfigureNotify:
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
