// The SDL2 display backend on a real X11 window (run under Xvfb): each eye's
// half fills the window to its edge columns without the other half's colour,
// presents are paced to the refresh, the host's window outlives the device, a
// window that cannot be drawn on gives no device, and SDL's reset events read
// as a lost device.
#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "platform/display/display_device.h"
#include "support/bgra_frames.h"
#include "stereo/stereo_renderer.h"

// Last: Xlib's macros (None, Status, Bool) would break the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/Xcomposite.h>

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
    // Kept off-screen as well, so that its pixels can be read even while the
    // windows of tests running beside this one cover it.
    int eventBase = 0;
    int errorBase = 0;
    if (!inputOnly && XCompositeQueryExtension(display, &eventBase, &errorBase)) {
      XCompositeRedirectWindow(display, window, CompositeRedirectAutomatic);
    }
    XMapWindow(display, window);
    XSync(display, False);
  }

  ~HostWindow() {
    if (display && window) XDestroyWindow(display, window);
    if (display) XSync(display, False);
  }

  // Destroys the window but keeps its id.
  uintptr_t Destroy() {
    const Window id = window;
    XDestroyWindow(display, window);
    XSync(display, False);
    window = 0;
    return id;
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

  // The window's pixels as 0xRRGGBB, row by row; empty when unreadable.
  std::vector<uint32_t> Capture() const {
    const std::string command =
        "xwd -silent -id " + std::to_string(window) + " | convert xwd:- -depth 8 rgb:- 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return {};
    std::vector<unsigned char> bytes(size_t(width) * height * 3);
    const size_t read = fread(bytes.data(), 1, bytes.size(), pipe);
    pclose(pipe);
    if (read != bytes.size()) return {};
    std::vector<uint32_t> pixels(size_t(width) * height);
    for (size_t i = 0; i < pixels.size(); ++i) {
      pixels[i] = uint32_t(bytes[3 * i]) << 16 | uint32_t(bytes[3 * i + 1]) << 8 | bytes[3 * i + 2];
    }
    return pixels;
  }

  // Captures until the top-left pixel has the colour (the X server shows a
  // present a little later), at most for two seconds.
  std::vector<uint32_t> CaptureShowing(uint32_t rgb) const {
    std::vector<uint32_t> pixels;
    for (Clock::time_point end = Clock::now() + 2s; Clock::now() < end;) {
      pixels = Capture();
      if (!pixels.empty() && pixels[0] == rgb) break;
      std::this_thread::sleep_for(20ms);
    }
    return pixels;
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

// Counts, per column, the pixels that are not the expected colour.
std::vector<int> WrongPixelsPerColumn(const std::vector<uint32_t>& pixels, int width,
                                      uint32_t rgb) {
  std::vector<int> wrong(width, 0);
  for (size_t i = 0; i < pixels.size(); ++i) {
    if (pixels[i] != rgb) ++wrong[i % width];
  }
  return wrong;
}

TEST_F(DisplaySdlRealTest, EachEyeFillsTheWindowWithItsHalfOnly) {
  struct Case {
    const char* layout;
    int32_t vertical;
  };
  for (const Case& c : {Case{"side by side", 0}, Case{"top and bottom", 1}}) {
    SCOPED_TRACE(c.layout);
    HostWindow host(101, 37);
    ASSERT_NE(host.window, 0u);
    CStereoRenderer renderer(host.window);
    renderer.SetVerticalLayout(c.vertical);
    // The first half red, the second blue: linear filtering across the
    // border would tint the edge of either eye's picture.
    renderer.SetFrame(test::MakeBgraFrame(64, 16, [&](int32_t x, int32_t y) {
      return (c.vertical ? y < 8 : x < 32) ? test::kRed : test::kBlue;
    }));

    for (bool leftEye : {true, false}) {
      SCOPED_TRACE(leftEye ? "left eye" : "right eye");
      // Flipped on a thread of its own, like the page-flip loop.
      std::thread([&] { renderer.PresentEye(leftEye); }).join();
      const uint32_t expected = leftEye ? 0xFF0000u : 0x0000FFu;
      const std::vector<uint32_t> pixels = host.CaptureShowing(expected);
      ASSERT_EQ(pixels.size(), size_t(101 * 37));
      EXPECT_EQ(WrongPixelsPerColumn(pixels, 101, expected), std::vector<int>(101, 0));
    }
  }
}

TEST_F(DisplaySdlRealTest, PresentsComeOncePerRefreshAndTheHostWindowStays) {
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
    EXPECT_GE(flips, 20);
    EXPECT_LE(flips, 200);
    EXPECT_GT(renderer.GetFrequency(), 0);
  }
  EXPECT_EQ(host.MapState(), IsViewable);
}

TEST_F(DisplaySdlRealTest, AWindowThatCannotBeDrawnOnGivesNoDevice) {
  HostWindow gone(16, 16);
  ASSERT_NE(gone.window, 0u);
  const uintptr_t destroyed = gone.Destroy();
  HostWindow inputOnly(16, 16, true);
  struct Case {
    const char* window;
    uintptr_t id;
  };
  const Case cases[] = {
      {"zero", 0},
      {"never made", 0x7FFFFFF1u},
      {"destroyed", destroyed},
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

TEST_F(DisplaySdlRealTest, ResetEventsReadAsALostDeviceUntilItIsMadeAnew) {
  HostWindow host(32, 32);
  ASSERT_NE(host.window, 0u);
  std::unique_ptr<IDisplaySystem> system = CreateDisplaySystem();
  ASSERT_NE(system, nullptr);
  for (SDL_EventType type : {SDL_RENDER_DEVICE_RESET, SDL_RENDER_TARGETS_RESET}) {
    SCOPED_TRACE(type);
    std::unique_ptr<IDisplayDevice> device = system->CreateDevice(host.window);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->Present(), DisplayResult::kOk);
    EXPECT_EQ(device->TestCooperativeLevel(), DisplayResult::kOk);

    SDL_Event event = {};
    event.type = type;
    ASSERT_EQ(SDL_PushEvent(&event), 1);
    EXPECT_EQ(device->Present(), DisplayResult::kDeviceLost);
    EXPECT_EQ(device->TestCooperativeLevel(), DisplayResult::kDeviceNotReset);
    device.reset();

    device = system->CreateDevice(host.window);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->Present(), DisplayResult::kOk);
    EXPECT_EQ(device->TestCooperativeLevel(), DisplayResult::kOk);
  }
}

}  // namespace
}  // namespace velmora
