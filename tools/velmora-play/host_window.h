// The demo host's own X11 window, which the library draws into.
#pragma once

#include <X11/Xlib.h>

#include <string>
#include <vector>

namespace velmora::play {

class HostWindow {
 public:
  HostWindow() = default;
  ~HostWindow();
  HostWindow(const HostWindow&) = delete;
  HostWindow& operator=(const HostWindow&) = delete;

  // Connects to the X display, creates a window of the given size and waits
  // until it is mapped. False, with `error` set, when that fails.
  bool Open(int width, int height, std::string& error);
  // Destroys the window and disconnects. The library must be done with the
  // window first.
  void Close();

  Window Id() const { return window; }
  void SetTitle(const std::string& utf8Title);

  struct Events {
    std::vector<KeySym> keys;     // keys pressed, in order
    bool resized = false;         // the window size changed
    bool closeRequested = false;  // the window manager asked to close the window
  };
  // Waits at most `timeoutMs` for events and returns those that arrived.
  Events Wait(int timeoutMs);

 private:
  void Handle(const XEvent& event, Events& events);

  Display* display = nullptr;
  Window window = 0;
  Atom deleteWindow = 0;
  Atom netWmName = 0;
  Atom utf8String = 0;
  int width = 0;
  int height = 0;
};

}  // namespace velmora::play
