// The demo host's window on X11.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>

#include "aspect.h"
#include "host_window.h"

namespace velmora::play {

namespace {

// Two presses of the first button this close together make a double click.
constexpr Time kDoubleClickMs = 400;

}  // namespace

// The connection, the two windows and the state kept between calls. The ids are zero until Open
// fills them and again after Close; width and height are the last known size of the outer window,
// from which Refit derives the video window's place.
struct HostWindow::Native {
  Display* display = nullptr;
  Window window = 0;
  Window video = 0;   // the library's, a child of `window`
  double aspect = 0;  // the video window's shape; 0: all of `window`
  // The place last given to the video window; Refit compares against it to skip requests that
  // change nothing.
  Rect videoRect;
  Atom deleteWindow = 0;
  Atom netWmName = 0;
  Atom utf8String = 0;
  Atom netWmState = 0;
  Atom netWmStateFullScreen = 0;
  Atom motifWmHints = 0;
  Cursor blankCursor = 0;
  int width = 0;
  int height = 0;
  // Server time in milliseconds of a first press still waiting for its second; 0 when there is
  // none.
  Time lastClick = 0;
  bool fullScreen = false;
  // Chosen on entering full screen and kept until the next entry, so that leaving takes the same
  // route.
  bool managed = false;  // full screen through the window manager
  bool pointerVisible = true;
  // The window's place before it went full screen without a window manager.
  int savedX = 0, savedY = 0, savedWidth = 0, savedHeight = 0;

  void Handle(const XEvent& event, Events& events);
  // Places the video window for the window's size and `aspect`; true when
  // its size changed. Synchronous: the library's own connection sees the
  // new size as soon as this returns.
  bool Refit();
  bool WindowManagerDoesFullScreen() const;
  void SetUndecorated(bool undecorated);
};

HostWindow::HostWindow() : native(std::make_unique<Native>()) {}

HostWindow::~HostWindow() { Close(); }

VelmoraWindow HostWindow::Id() const { return static_cast<VelmoraWindow>(native->window); }

VelmoraWindow HostWindow::VideoId() const { return static_cast<VelmoraWindow>(native->video); }

// Failure can only be reported before any window exists, so there is nothing to undo on that path.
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
  attributes.event_mask = KeyPressMask | StructureNotifyMask | ButtonPressMask | PointerMotionMask;
  window = XCreateWindow(display, RootWindow(display, screen), 0, 0, unsigned(width),
                         unsigned(height), 0, CopyFromParent, InputOutput, CopyFromParent,
                         CWBackPixel | CWEventMask, &attributes);
  n.width = width;
  n.height = height;
  // The video window: black until the library draws, and without events of
  // its own, so that its keys and clicks reach the window around it.
  XSetWindowAttributes videoAttributes{};
  videoAttributes.background_pixel = BlackPixel(display, screen);
  // Aspect 0 means the whole window, the same size the video window is created with below, so the
  // first Refit compares against its real place.
  n.videoRect = FitRect(width, height, 0);
  n.video =
      XCreateWindow(display, window, 0, 0, unsigned(width), unsigned(height), 0, CopyFromParent,
                    InputOutput, CopyFromParent, CWBackPixel, &videoAttributes);
  // Mapping the child before its parent shows nothing yet; both appear together when the outer
  // window is mapped.
  XMapWindow(display, n.video);

  n.deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
  n.netWmName = XInternAtom(display, "_NET_WM_NAME", False);
  n.utf8String = XInternAtom(display, "UTF8_STRING", False);
  n.netWmState = XInternAtom(display, "_NET_WM_STATE", False);
  n.netWmStateFullScreen = XInternAtom(display, "_NET_WM_STATE_FULLSCREEN", False);
  n.motifWmHints = XInternAtom(display, "_MOTIF_WM_HINTS", False);
  // With this protocol set, the window manager asks for a close with a ClientMessage, which Handle
  // reports, instead of cutting the connection.
  XSetWMProtocols(display, window, &n.deleteWindow, 1);
  XClassHint classHint{const_cast<char*>("velmora-play"), const_cast<char*>("Velmora")};
  XSetClassHint(display, window, &classHint);
  SetTitle("velmora-play");

  // An empty 1x1 cursor stands for the hidden pointer.
  static const char kEmpty[1] = {0};
  // The same bitmap serves as the cursor's shape and its mask. A clear mask bit leaves the pixel
  // undrawn, so the colour given does not matter.
  const Pixmap blank = XCreateBitmapFromData(display, window, kEmpty, 1, 1);
  XColor black{};
  n.blankCursor = XCreatePixmapCursor(display, blank, blank, &black, &black, 0, 0);
  XFreePixmap(display, blank);

  // The library's display device needs a mapped window.
  XMapWindow(display, window);
  // Blocks until the server reports the window as mapped. Only structure events are taken out, so
  // early keys and clicks stay queued for Wait.
  for (XEvent event;;) {
    XWindowEvent(display, window, StructureNotifyMask, &event);
    if (event.type == MapNotify) break;
  }
  // Makes sure the server has handled every request so far before the window ids are used from
  // another connection.
  XSync(display, False);
  return true;
}

// Destroying the outer window destroys the video window in it, so that id is only cleared. A
// repeated call, such as the destructor's, finds no display and returns.
void HostWindow::Close() {
  Native& n = *native;
  if (!n.display) return;
  if (n.window) XDestroyWindow(n.display, n.window);
  if (n.blankCursor) XFreeCursor(n.display, n.blankCursor);
  XCloseDisplay(n.display);
  n.display = nullptr;
  n.window = 0;
  n.video = 0;
  n.blankCursor = 0;
}

void HostWindow::SetTitle(const std::string& utf8Title) {
  Native& n = *native;
  // WM_NAME for every window manager, _NET_WM_NAME for the UTF-8 text.
  XStoreName(n.display, n.window, utf8Title.c_str());
  XChangeProperty(n.display, n.window, n.netWmName, n.utf8String, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(utf8Title.data()), int(utf8Title.size()));
  XFlush(n.display);
}

bool HostWindow::SetPictureAspect(double aspect) {
  Native& n = *native;
  if (aspect == n.aspect) return false;
  n.aspect = aspect;
  return n.Refit();
}

// Returns true for a new size only, not for a mere move. With aspect 2, a 1600x900 window holds a
// 1600x800 picture at y 50; if the window grows to 1600x1000, the picture moves to y 100 but keeps
// its size, so the result is false.
bool HostWindow::Native::Refit() {
  const Rect r = FitRect(width, height, aspect);
  const bool resized = r.width != videoRect.width || r.height != videoRect.height;
  if (!resized && r.x == videoRect.x && r.y == videoRect.y) return false;
  videoRect = r;
  XMoveResizeWindow(display, video, r.x, r.y, unsigned(r.width), unsigned(r.height));
  XSync(display, False);
  return resized;
}

bool HostWindow::Native::WindowManagerDoesFullScreen() const {
  // A window manager that follows the extended hints names itself on the
  // root window and lists the states it supports.
  const Window root = DefaultRootWindow(display);
  // Reads a list property of the root window and hands it to `use`, which must not keep the
  // pointer because the data is freed right after. Xlib delivers 32-bit items as an array of long,
  // even where long has 64 bits, hence the cast.
  const auto property = [&](const char* name, Atom type, auto&& use) {
    Atom actualType = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const Atom atom = XInternAtom(display, name, False);
    // The call also succeeds when the property is missing or has another type, so format and count
    // must be checked too. The limit of 1024 is in 32-bit units, which here means 1024 list
    // entries.
    const bool found = XGetWindowProperty(display, root, atom, 0, 1024, False, type, &actualType,
                                          &format, &count, &after, &data) == Success &&
                       data && format == 32 && count > 0;
    const bool result = found && use(reinterpret_cast<const long*>(data), count);
    if (data) XFree(data);
    return result;
  };
  const bool hasManager = property("_NET_SUPPORTING_WM_CHECK", XA_WINDOW,
                                   [](const long* ids, unsigned long) { return ids[0] != 0; });
  return hasManager &&
         property("_NET_SUPPORTED", XA_ATOM, [&](const long* atoms, unsigned long count) {
           for (unsigned long i = 0; i < count; ++i) {
             if (Atom(atoms[i]) == netWmStateFullScreen) return true;
           }
           return false;
         });
}

void HostWindow::Native::SetUndecorated(bool undecorated) {
  if (!undecorated) {
    // Without the property, the window manager goes back to its default decorations.
    XDeleteProperty(display, window, motifWmHints);
    return;
  }
  // flags: decorations given; decorations: none.
  const long hints[5] = {2, 0, 0, 0, 0};
  // The hints property uses one atom as both its name and its type. Format 32 expects an array of
  // long, which is why the hints are not declared as int.
  XChangeProperty(display, window, motifWmHints, motifWmHints, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(hints), 5);
}

// The flag records what was asked for, not what the screen shows yet. The new size arrives later
// as a ConfigureNotify, and Handle then refits the video window.
void HostWindow::SetFullScreen(bool fullScreen) {
  Native& n = *native;
  if (n.fullScreen == fullScreen) return;
  n.fullScreen = fullScreen;
  // Not asked again on leaving: the saved place is filled only on the route without a window
  // manager, so switching routes midway would restore the wrong size.
  if (fullScreen) n.managed = n.WindowManagerDoesFullScreen();
  if (n.managed) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = n.window;
    event.xclient.message_type = n.netWmState;
    event.xclient.format = 32;
    event.xclient.data.l[0] = fullScreen ? 1 : 0;  // add or remove
    event.xclient.data.l[1] = long(n.netWmStateFullScreen);
    event.xclient.data.l[3] = 1;  // asked by an application
    // Sent to the root window with these masks, the message reaches the window manager, which
    // listens there; the window it concerns is named inside the event.
    XSendEvent(n.display, DefaultRootWindow(n.display), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XFlush(n.display);
    return;
  }
  if (fullScreen) {
    // No window manager to ask: the window itself covers the screen.
    XWindowAttributes attributes;
    XGetWindowAttributes(n.display, n.window, &attributes);
    Window child = 0;
    // The attributes give a position relative to the parent, which may be a frame, so the window's
    // own corner is translated to root coordinates. This has to happen before the window is moved
    // below.
    XTranslateCoordinates(n.display, n.window, attributes.root, 0, 0, &n.savedX, &n.savedY, &child);
    n.savedWidth = attributes.width;
    n.savedHeight = attributes.height;
    n.SetUndecorated(true);
    const int screen = DefaultScreen(n.display);
    XMoveResizeWindow(n.display, n.window, 0, 0, unsigned(DisplayWidth(n.display, screen)),
                      unsigned(DisplayHeight(n.display, screen)));
    XRaiseWindow(n.display, n.window);
  } else {
    n.SetUndecorated(false);
    XMoveResizeWindow(n.display, n.window, n.savedX, n.savedY, unsigned(n.savedWidth),
                      unsigned(n.savedHeight));
  }
  XFlush(n.display);
}

bool HostWindow::FullScreen() const { return native->fullScreen; }

void HostWindow::SetPointerVisible(bool visible) {
  Native& n = *native;
  if (n.pointerVisible == visible) return;
  n.pointerVisible = visible;
  if (visible) {
    // With no cursor of its own, the window shows its parent's again.
    XUndefineCursor(n.display, n.window);
  } else {
    // The video window defines no cursor, so it inherits the blank one and the pointer vanishes
    // over the picture as well.
    XDefineCursor(n.display, n.window, n.blankCursor);
  }
  XFlush(n.display);
}

HostWindow::Events HostWindow::Wait(int timeoutMs) {
  Display* display = native->display;
  Events events;
  // Events that Xlib has already read into its queue do not wake poll, so it is called only when
  // the queue is empty.
  if (XPending(display) == 0) {
    pollfd connection{ConnectionNumber(display), POLLIN, 0};
    poll(&connection, 1, timeoutMs);
  }
  // Empties the queue, so one result can carry several keys in the order they were pressed. After
  // a timeout it is simply empty.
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
      // Index 1 picks the shifted symbol of the key, so that a character typed with Shift, such as
      // plus on many layouts, arrives as itself.
      events.keys.push_back(XLookupKeysym(&key, (key.state & ShiftMask) ? 1 : 0));
      return;
    }
    case ButtonPress:
      if (event.xbutton.button != Button1) return;
      // Presses at 1000 and 1300 ms make a double click, and the reset lets a third at 1500 start
      // a new pair. Presses at 1000 and 1500 are too far apart, so the later one becomes the new
      // first press.
      if (lastClick != 0 && event.xbutton.time - lastClick <= kDoubleClickMs) {
        events.doubleClicked = true;
        lastClick = 0;
      } else {
        lastClick = event.xbutton.time;
      }
      return;
    case MotionNotify:
      events.pointerMoved = true;
      return;
    case ConfigureNotify:
      if (event.xconfigure.window != window) return;
      // Moves of the window arrive here too and leave the size as it was; they need no refit,
      // since the video window moves with its parent.
      if (event.xconfigure.width != width || event.xconfigure.height != height) {
        width = event.xconfigure.width;
        height = event.xconfigure.height;
        // The event reports the video window's size, so a change that only shifts the picture
        // inside the window is not passed on.
        if (Refit()) events.resized = true;
      }
      return;
    case ClientMessage:
      // The first data item of a protocol message names the protocol, here the close request
      // registered in Open.
      if (Atom(event.xclient.data.l[0]) == deleteWindow) events.closeRequested = true;
      return;
    default:
      return;
  }
}

}  // namespace velmora::play
