// The demo host's own window, which the library draws into: an X11 window
// (host_window_x11.cpp) or, on Windows, a Win32 window (host_window_win32.cpp).
// Used only on the thread that opened it.
#pragma once

#include <velmora/velmora.h>

#include <memory>
#include <string>
#include <vector>

namespace velmora::play {

class HostWindow {
 public:
  HostWindow();
  ~HostWindow();
  HostWindow(const HostWindow&) = delete;
  HostWindow& operator=(const HostWindow&) = delete;

  // Connects to the window system, creates a window of the given size and
  // waits until it is shown. False, with `error` set, when that fails.
  bool Open(int width, int height, std::string& error);
  // Destroys the window and disconnects. The library must be done with the
  // window first.
  void Close();

  // The native window the library is given.
  VelmoraWindow Id() const;
  void SetTitle(const std::string& utf8Title);

  // Covers the whole screen (X11: the window manager's full-screen state, or
  // without a window manager an undecorated window the size of the screen;
  // Windows: a borderless window over its monitor), or goes back to the
  // window it was. The size change arrives as a `resized` event.
  void SetFullScreen(bool fullScreen);
  bool FullScreen() const;
  // Shows or hides the pointer while it is over the window.
  void SetPointerVisible(bool visible);

  struct Events {
    std::vector<unsigned long> keys;  // keys pressed, in order, as ActionForKey takes them
    bool resized = false;             // the window size changed
    bool closeRequested = false;      // the user or window manager asked to close the window
    bool doubleClicked = false;       // a double click of the first button in the window
    bool pointerMoved = false;        // the pointer moved over the window
  };
  // Waits at most `timeoutMs` for events and returns those that arrived.
  Events Wait(int timeoutMs);

 private:
  struct Native;
  std::unique_ptr<Native> native;
};

}  // namespace velmora::play
