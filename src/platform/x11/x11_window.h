// A helper for the backends, no platform layer of its own (today the SDL
// display's, display_sdl.cpp, on Linux): cmake/platform_sources.cmake builds it
// with that backend.
//
// The host's X11 window as the SDL display sees it from outside SDL: whether
// a window id can be drawn on, whether the host has destroyed it since, where
// it lies on the screen, and the process's X error handler, which drops the errors of one
// connection (SDL's) instead of ending the process.
//
// Threading
// - IsDrawableX11Window may be called from any thread; each call asks over a
//   connection of its own and shares nothing.
// - An X11WindowWatch is used by one thread at a time (the thread that uses
//   the device on the window); it may be made and destroyed on another.
// - InstallX11ErrorHandler is called before every start of SDL's video, under
//   SdlGlobalLock, which serialises it with SDL's own setting of the handler.
//   DropX11ErrorsOf, SyncDroppedX11Errors and StopDroppingX11Errors are called
//   under the same lock. The handler runs on whichever thread Xlib reports an
//   error on; it reads the dropped connection atomically and takes no lock.
#pragma once

#include <X11/Xlib.h>
#include <xcb/xcb.h>

#include <cstdint>

namespace velmora {

// True when window names an existing X11 window that can be drawn on. Asked
// over a connection of our own, where an error is only an answer.
bool IsDrawableX11Window(uintptr_t window);

// Tells when the host has destroyed its window: a connection of our own
// listens for the window's DestroyNotify (what one client selects on a window
// changes nothing for the others). Also tells where the window lies on the
// screen, asked over the same connection.
class X11WindowWatch {
 public:
  explicit X11WindowWatch(uintptr_t window);
  ~X11WindowWatch();
  X11WindowWatch(const X11WindowWatch&) = delete;
  X11WindowWatch& operator=(const X11WindowWatch&) = delete;

  // True once the window is gone (or was gone when the watch began).
  bool Gone();
  // The screen position of the window's top-left pixel, asked now (one round
  // trip to the server: a window manager may have moved the window or any of
  // its ancestors). False when the window is gone.
  bool ScreenOrigin(int32_t* x, int32_t* y);

 private:
  xcb_window_t window;
  xcb_window_t root = 0;
  xcb_connection_t* connection = nullptr;
  bool gone = false;
};

// Xlib's error handler is one per process, and the default one ends the
// process. Installs, once, a handler that drops the errors of the connection
// named by DropX11ErrorsOf and hands every other error to the handler the
// process had before. SDL's X11 driver keeps the handler it finds at its
// start, hands every error on to it and puts it back when it stops, so this
// must run before every start of SDL's video.
void InstallX11ErrorHandler();
// The connection whose errors are dropped from now on (SDL's).
void DropX11ErrorsOf(Display* connection);
// Reads the errors still on their way on the dropped connection (requests
// that met a window the host destroyed) now, while they are dropped.
void SyncDroppedX11Errors();
// The dropped connection is closed; its errors are no longer looked for.
void StopDroppingX11Errors();

}  // namespace velmora
