/*
 * Reads and drives a window of another process through an X connection of its own. The constructor
 * opens the connection and the other methods use it as it is, so Connected() has to be true before
 * they are called. Capture turns the window into packed RGB bytes, which Classify sorts into
 * shares of colours. The methods that send something flush it but don't wait for the window to
 * react.
 */
#include "host/window_probe.h"

#include <X11/Xutil.h>

#include "host/play_process.h"

namespace velmora::test {

namespace {

// A window that went away while being read must not end the test process.
int IgnoreXError(Display*, XErrorEvent*) { return 0; }

}  // namespace

ColorShares Classify(const Picture& picture) {
  // An empty picture returns all four shares as 0, `other` included, which also avoids dividing by
  // zero.
  ColorShares shares;
  const size_t pixels = picture.rgb.size() / 3;
  if (pixels == 0) return shares;
  size_t red = 0, blue = 0, black = 0;
  for (size_t i = 0; i < pixels; ++i) {
    const int r = picture.rgb[3 * i], g = picture.rgb[3 * i + 1], b = picture.rgb[3 * i + 2];
    // The limits leave gaps between the colours, so blended pixels count as other: (200, 30, 30)
    // is red, (100, 0, 0) is neither red nor black.
    if (r > 160 && g < 80 && b < 80) {
      ++red;
    } else if (b > 160 && r < 80 && g < 80) {
      ++blue;
    } else if (r < 40 && g < 40 && b < 40) {
      ++black;
    }
  }
  shares.red = double(red) / double(pixels);
  shares.blue = double(blue) / double(pixels);
  shares.black = double(black) / double(pixels);
  shares.other = 1.0 - shares.red - shares.blue - shares.black;
  return shares;
}

WindowProbe::WindowProbe(const std::string& name) {
  // Xlib keeps one error handler for the whole process, so this covers its other connections too.
  XSetErrorHandler(IgnoreXError);
  display = XOpenDisplay(name.c_str());
}

WindowProbe::~WindowProbe() {
  if (display) XCloseDisplay(display);
}

std::optional<Picture> WindowProbe::Capture(Window window) {
  NoteStep("capturing the window");
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display, window, &attributes)) return std::nullopt;
  XImage* image = XGetImage(display, window, 0, 0, unsigned(attributes.width),
                            unsigned(attributes.height), AllPlanes, ZPixmap);
  if (!image) return std::nullopt;
  Picture picture;
  picture.width = image->width;
  picture.height = image->height;
  picture.rgb.reserve(size_t(image->width) * size_t(image->height) * 3);
  for (int y = 0; y < image->height; ++y) {
    for (int x = 0; x < image->width; ++x) {
      const unsigned long pixel = XGetPixel(image, x, y);
      // The shifts fit masks of 0xff0000, 0xff00 and 0xff: pixel 0xC81E0A gives 200, 30, 10.
      picture.rgb.push_back(uint8_t((pixel & image->red_mask) >> 16));
      picture.rgb.push_back(uint8_t((pixel & image->green_mask) >> 8));
      picture.rgb.push_back(uint8_t(pixel & image->blue_mask));
    }
  }
  XDestroyImage(image);
  return picture;
}

void WindowProbe::PressKey(Window window, KeySym key) {
  NoteStep("sending a key");
  XKeyEvent event{};
  event.display = display;
  event.window = window;
  event.root = DefaultRootWindow(display);
  event.same_screen = True;
  event.keycode = XKeysymToKeycode(display, key);
  for (const int type : {KeyPress, KeyRelease}) {
    event.type = type;
    XSendEvent(display, window, True, type == KeyPress ? KeyPressMask : KeyReleaseMask,
               reinterpret_cast<XEvent*>(&event));
  }
  XFlush(display);
}

void WindowProbe::RequestClose(Window window) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  // With format 32, Xlib takes the message's data from the longs.
  event.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, window, False, NoEventMask, &event);
  XFlush(display);
}

void WindowProbe::Resize(Window window, unsigned width, unsigned height) {
  XResizeWindow(display, window, width, height);
  XFlush(display);
}

std::string WindowProbe::Title(Window window) {
  char* name = nullptr;
  if (!XFetchName(display, window, &name) || !name) return {};
  std::string title = name;
  XFree(name);
  return title;
}

}  // namespace velmora::test
