// The demo host's own window: a black top-level window (X11,
// host_window_x11.cpp, or on Windows Win32, host_window_win32.cpp) with a
// child window centred in it, of the picture's shape (FitRect), which the
// library draws into. Used only on the thread that opened it.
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

  // Connects to the window system, creates a window of the given size with
  // its video window filling it and waits until both are shown. False, with
  // `error` set, when that fails.
  bool Open(int width, int height, std::string& error);
  // Destroys the window and disconnects. The library must be done with the
  // window first.
  void Close();

  // The top-level window, and the video window in it that the library is given.
  VelmoraWindow Id() const;
  VelmoraWindow VideoId() const;
  // Gives the video window the largest size of `aspect` (width / height; 0:
  // the whole window) centred in the window, now and on every later change
  // of size. True when the video window's size changed: the library must
  // then be told (VelmoraStereoWindowSizeChanged).
  bool SetPictureAspect(double aspect);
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
    bool resized = false;             // the video window's size changed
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
