// What the SDL2 display backend adds on X11 to the display layer's promises
// (display_contract_real_test.cpp), on real windows under Xvfb: the host's
// window outlives the renderer's device, and windows of X11's own kinds that
// cannot be drawn on (never made, input only, an id beyond 32 bits) give no
// device while the renderer goes on without one.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "platform/display/display.h"
#include "stereo/stereo_renderer.h"
#include "support/bgra_frames.h"

// Last: Xlib's macros (None, Status, Bool) would break the headers above.
#include <X11/Xlib.h>

namespace velmora {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

int IgnoreXErrors(Display*, XErrorEvent*) { return 0; }

// One connection for every window of the test program: while it is open the
// X server never loses its last client, which would make it reset between
// the windows of a test.
Display* HostDisplay() {
  static Display* display = [] {
    Display* opened = nullptr;
    for (int attempt = 0; attempt < 50 && !opened; ++attempt) {
      opened = XOpenDisplay(nullptr);
      if (!opened) std::this_thread::sleep_for(100ms);  // a server resetting
    }
    return opened;
  }();
  return display;
}

// A window of the host's kind.
class HostWindow {
 public:
  HostWindow(int width, int height, bool inputOnly = false)
      : width(width), height(height), display(HostDisplay()) {
    if (!display) return;
    XSetWindowAttributes attributes = {};
    attributes.background_pixel = 0x00FF00;  // green: never a colour under test
    window = XCreateWindow(display, DefaultRootWindow(display), 0, 0, width, height, 0,
                           inputOnly ? 0 : CopyFromParent, inputOnly ? InputOnly : InputOutput,
                           CopyFromParent, inputOnly ? 0 : CWBackPixel, &attributes);
    // The host listens to its window; the device must not take that away.
    XSelectInput(display, window, ButtonPressMask | StructureNotifyMask | ExposureMask);
    XMapWindow(display, window);
    XSync(display, False);
  }

  ~HostWindow() {
    if (display && window) XDestroyWindow(display, window);
    if (display) XSync(display, False);
  }

  // The window's map state, or -1 when it does not exist.
  int MapState() {
    XSync(display, False);
    auto previous = XSetErrorHandler(IgnoreXErrors);
    XWindowAttributes attributes;
    const Status found = XGetWindowAttributes(display, window, &attributes);
    XSync(display, False);
    XSetErrorHandler(previous);
    return found ? attributes.map_state : -1;
  }

  const int width;
  const int height;
  Display* display = nullptr;
  Window window = 0;
};

class DisplaySdlRealTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (scripts/test runs Xvfb)";
    ASSERT_NE(HostDisplay(), nullptr);
  }
};

TEST_F(DisplaySdlRealTest, TheHostWindowOutlivesTheRenderer) {
  HostWindow host(64, 48);
  ASSERT_NE(host.window, 0u);
  {
    CStereoRenderer renderer(host.window);
    renderer.SetFrame(test::MakeSideBySideFrame(8, 8, test::kRed, test::kBlue));
    int flips = 0;
    std::thread([&] {
      bool leftEye = true;
      for (Clock::time_point end = Clock::now() + 1s; Clock::now() < end; ++flips) {
        leftEye = !leftEye;
        renderer.PresentEye(leftEye);
      }
    }).join();
    EXPECT_GT(flips, 0);
    EXPECT_GT(renderer.GetFrequency(), 0);
  }
  EXPECT_EQ(host.MapState(), IsViewable);
}

TEST_F(DisplaySdlRealTest, AWindowThatCannotBeDrawnOnGivesNoDevice) {
  HostWindow inputOnly(16, 16, true);
  struct Case {
    const char* window;
    uintptr_t id;
  };
  const Case cases[] = {
      {"never made", 0x7FFFFFF1u},
      {"input only", inputOnly.window},
      {"beyond 32 bits", uintptr_t(1) << 40},
  };
  std::unique_ptr<IDisplaySystem> system = CreateDisplaySystem();
  ASSERT_NE(system, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.window);
    EXPECT_EQ(system->CreateDevice(c.id), nullptr);
    // The renderer goes on without a device, one refresh per flip.
    CStereoRenderer renderer(c.id);
    renderer.SetFrame(test::MakeSolidFrame(4, 2, test::kRed));
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < 3; ++i) renderer.PresentEye(i % 2 == 0);
    EXPECT_GE(Clock::now() - start, 40ms);
    EXPECT_EQ(renderer.GetFrequency(), 0);
  }
}

}  // namespace
}  // namespace velmora
