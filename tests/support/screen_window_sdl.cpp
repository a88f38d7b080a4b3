// ScreenWindow on X11 (the SDL display's windows): a plain window on the
// display of $DISPLAY, read back with XGetImage.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xcomposite.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "support/screen_window.h"

namespace velmora::test {
namespace {

// One connection for every window of the test program: while it is open the
// X server never loses its last client, which would make it reset between
// the windows of a test.
Display* Connection() {
  static Display* display = [] {
    Display* opened = nullptr;
    for (int attempt = 0; attempt < 50 && !opened; ++attempt) {
      opened = XOpenDisplay(nullptr);
      if (!opened) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return opened;
  }();
  return display;
}

class X11ScreenWindow : public ScreenWindow {
 public:
  X11ScreenWindow(Display* display, int32_t x, int32_t y, int32_t w, int32_t h) : display(display) {
    width = w;
    height = h;
    XSetWindowAttributes attributes = {};
    attributes.background_pixel = 0x00FF00;  // green: never a colour under test
    attributes.override_redirect = True;     // placed where asked, also under a window manager
    window =
        XCreateWindow(display, DefaultRootWindow(display), x, y, w, h, 0, CopyFromParent,
                      InputOutput, CopyFromParent, CWBackPixel | CWOverrideRedirect, &attributes);
    XSelectInput(display, window, StructureNotifyMask | ExposureMask);
    int eventBase = 0;
    int errorBase = 0;
    if (XCompositeQueryExtension(display, &eventBase, &errorBase)) {
      XCompositeRedirectWindow(display, window, CompositeRedirectAutomatic);
    }
    XMapWindow(display, window);
    XSync(display, False);
  }

  ~X11ScreenWindow() override {
    XDestroyWindow(display, window);
    XSync(display, False);
  }

  uintptr_t Id() const override { return window; }

  void ScreenOrigin(int32_t* x, int32_t* y) override {
    Window child = 0;
    int rootX = 0;
    int rootY = 0;
    XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &rootX, &rootY,
                          &child);
    *x = rootX;
    *y = rootY;
  }

  void MoveBy(int32_t dx, int32_t dy) override {
    int32_t x = 0;
    int32_t y = 0;
    ScreenOrigin(&x, &y);
    XMoveWindow(display, window, x + dx, y + dy);
    XSync(display, False);
  }

  std::vector<uint32_t> Capture() override {
    XImage* image = XGetImage(display, window, 0, 0, width, height, AllPlanes, ZPixmap);
    if (!image) return {};
    std::vector<uint32_t> pixels(size_t(width) * height);
    for (int32_t y = 0; y < height; ++y) {
      for (int32_t x = 0; x < width; ++x) {
        pixels[size_t(y) * width + x] = uint32_t(XGetPixel(image, x, y)) & 0xFFFFFFu;
      }
    }
    XDestroyImage(image);
    return pixels;
  }

 private:
  Display* display;
  Window window = 0;
};

}  // namespace

std::unique_ptr<ScreenWindow> MakeScreenWindow(int32_t x, int32_t y, int32_t width,
                                               int32_t height) {
  if (!std::getenv("DISPLAY")) return nullptr;
  Display* display = Connection();
  if (!display) return nullptr;
  return std::make_unique<X11ScreenWindow>(display, x, y, width, height);
}

}  // namespace velmora::test
