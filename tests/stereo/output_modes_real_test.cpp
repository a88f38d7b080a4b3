// The output modes as they reach the screen, over the real display backend
// (SDL on an X11 window under Xvfb, Direct3D 9 on a Win32 window under Wine)
// and the fake alike: one suite, run once per display. A side-by-side (or
// top/bottom) picture holds a red left view and a blue right view; the
// renderer flips on a thread of its own, as the page-flip loop does, and the
// window's pixels are read back and compared pixel by pixel (each channel
// within 2).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "fakes/fake_display.h"
#include "platform/display/display.h"
#include "stereo/stereo_renderer.h"
#include "support/bgra_frames.h"
#include "support/display_printers.h"
#include "support/display_screen.h"

namespace velmora {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

using Backend = test::DisplayBackend;
constexpr auto Name = test::DisplayBackendName;

constexpr uint32_t kRed = 0xFF0000u;  // 0xRRGGBB, as windows are read back
constexpr uint32_t kBlue = 0x0000FFu;
// The window: odd position and size, so that parities and halves are not
// those of the window's own pixels by chance.
constexpr int32_t kX = 13;
constexpr int32_t kY = 21;
constexpr int32_t kWidth = 90;
constexpr int32_t kHeight = 51;
constexpr uintptr_t kFakeWindow = 61;

// The colour expected at window pixel (x, y) of a window whose top-left pixel
// is (originX, originY) of the screen; none: not checked.
using Expected =
    std::function<std::optional<uint32_t>(int32_t x, int32_t y, int32_t originX, int32_t originY)>;

Expected Everywhere(uint32_t rgb) {
  return [rgb](int32_t, int32_t, int32_t, int32_t) { return rgb; };
}

// The left view's colour where `left`, else the right view's.
Expected Split(std::function<bool(int32_t x, int32_t y, int32_t originX, int32_t originY)> left) {
  return [left](int32_t x, int32_t y, int32_t ox, int32_t oy) -> std::optional<uint32_t> {
    return left(x, y, ox, oy) ? kRed : kBlue;
  };
}

bool Near(uint32_t a, uint32_t b) {
  for (int shift = 0; shift < 24; shift += 8) {
    const int d = int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF);
    if (d > 2 || d < -2) return false;
  }
  return true;
}

// The window on the display under test, and how what it shows compares with
// the picture expected.
class Screen : public test::DisplayScreen {
 public:
  explicit Screen(Backend backend)
      : DisplayScreen(backend == Backend::kFake, {kX, kY, kWidth, kHeight}, kFakeWindow, 2ms) {}

  // "" when the capture shows the expected picture, else what differs.
  std::string Compare(const std::vector<uint32_t>& pixels, const Expected& expected) {
    if (pixels.size() != size_t(kWidth) * kHeight) return "no picture could be read";
    int32_t ox = 0;
    int32_t oy = 0;
    Origin(&ox, &oy);
    int wrong = 0;
    std::ostringstream first;
    for (int32_t y = 0; y < kHeight; ++y) {
      for (int32_t x = 0; x < kWidth; ++x) {
        const std::optional<uint32_t> want = expected(x, y, ox, oy);
        const uint32_t seen = pixels[size_t(y) * kWidth + x];
        if (!want || Near(seen, *want)) continue;
        if (wrong++ == 0) {
          first << std::hex << "at " << std::dec << x << "," << y << " (window at " << ox << ","
                << oy << ") 0x" << std::hex << seen << " instead of 0x" << *want;
        }
      }
    }
    return wrong == 0 ? "" : std::to_string(wrong) + " pixels wrong, first " + first.str();
  }

  // Captures until the window shows the expected picture (a present reaches
  // the screen a little later), at most for three seconds.
  std::string WaitFor(const Expected& expected) {
    std::string difference;
    for (Clock::time_point end = Clock::now() + 3s; Clock::now() < end;) {
      difference = Compare(Capture(), expected);
      if (difference.empty()) break;
      std::this_thread::sleep_for(20ms);
    }
    return difference;
  }
};

// A renderer on the screen's window, flipped on a thread of its own,
// alternating the eyes, until it is destroyed.
class Flipping {
 public:
  explicit Flipping(uintptr_t window) : renderer(std::make_unique<CStereoRenderer>(window)) {}

  ~Flipping() {
    running = false;
    if (flips.joinable()) flips.join();
    renderer.reset();
  }

  void Start() {
    flips = std::thread([this] {
      bool leftEye = true;
      while (running) renderer->PresentEye(leftEye = !leftEye);
    });
  }

  std::unique_ptr<CStereoRenderer> renderer;

 private:
  std::atomic<bool> running{true};
  std::thread flips;
};

// The red left view and the blue right view, side by side or one above the other.
AVFrame* RedBlueFrame(bool vertical) {
  return test::MakeBgraFrame(64, 32, [vertical](int32_t x, int32_t y) {
    return (vertical ? y < 16 : x < 32) ? test::kRed : test::kBlue;
  });
}

class OutputModes : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
#if !defined(_WIN32)
    if (GetParam() == Backend::kReal && !std::getenv("DISPLAY")) {
      GTEST_SKIP() << "needs an X display (scripts/test runs Xvfb)";
    }
#endif
    screen = std::make_unique<Screen>(GetParam());
    ASSERT_TRUE(screen->Ready());
  }

  // The renderer on the screen, set up, fed the red/blue picture and flipping.
  std::unique_ptr<Flipping> Show(OutputMode mode, bool vertical, int32_t swap = 0,
                                 int32_t eyeMode = 0) {
    auto flipping = std::make_unique<Flipping>(screen->Id());
    flipping->renderer->SetOutputMode(int32_t(mode));
    flipping->renderer->SetVerticalLayout(vertical ? 1 : 0);
    flipping->renderer->SetSwapEyes(swap);
    flipping->renderer->SetEyeMode(eyeMode);
    flipping->renderer->SetFrame(RedBlueFrame(vertical));
    flipping->Start();
    return flipping;
  }

  std::unique_ptr<Screen> screen;
};

TEST_P(OutputModes, EachModeShowsItsPicture) {
  const auto rows = [](int32_t, int32_t y, int32_t, int32_t oy) { return ((oy + y) & 1) == 0; };
  const auto columns = [](int32_t x, int32_t, int32_t ox, int32_t) { return ((ox + x) & 1) == 0; };
  const auto checkerboard = [](int32_t x, int32_t y, int32_t ox, int32_t oy) {
    return ((ox + x + oy + y) & 1) == 0;
  };
  const auto leftHalf = [](int32_t x, int32_t, int32_t, int32_t) { return x < kWidth / 2; };
  const auto topHalf = [](int32_t, int32_t y, int32_t, int32_t) { return y < kHeight / 2; };
  // The whole picture: its top half red, its bottom half blue; the rows where
  // the stretch blends the two are not checked.
  const Expected whole = [](int32_t, int32_t y, int32_t, int32_t) -> std::optional<uint32_t> {
    if (y < kHeight / 2 - 2) return kRed;
    if (y > kHeight / 2 + 2) return kBlue;
    return std::nullopt;
  };
  struct Case {
    const char* name;
    OutputMode mode;
    bool vertical;
    int32_t swap;
    int32_t eyeMode;
    Expected expected;
  };
  const Case cases[] = {
      {"one eye: the left view", OutputMode::kOneEye, false, 0, 0, Everywhere(kRed)},
      {"one eye: the right view, by the eye mode", OutputMode::kOneEye, true, 0, 2,
       Everywhere(kBlue)},
      {"one eye, swapped", OutputMode::kOneEye, false, 1, 1, Everywhere(kBlue)},
      // Dubois' matrices, the header's figures: red 0.456 * 255 - 0.002 * 255
      // = 116, green -0.040 * 255 - 0.018 * 255 (0), blue 1.226 * 255 - 0.015
      // * 255 (255). Swapped, the left view is blue and the right one red:
      // red 0.176 * 255 - 0.043 * 255 = 34, green -0.016 * 255 + 0.378 * 255
      // = 92, blue -0.005 * 255 - 0.072 * 255 (0).
      {"anaglyph", OutputMode::kAnaglyph, false, 0, 0, Everywhere(0x7400FFu)},
      {"anaglyph, swapped", OutputMode::kAnaglyph, true, 1, 0, Everywhere(0x225C00u)},
      {"rows", OutputMode::kRows, false, 0, 0, Split(rows)},
      {"rows from top/bottom", OutputMode::kRows, true, 0, 0, Split(rows)},
      {"columns", OutputMode::kColumns, false, 0, 0, Split(columns)},
      {"checkerboard", OutputMode::kCheckerboard, true, 0, 0, Split(checkerboard)},
      {"side by side", OutputMode::kSideBySide, false, 0, 0, Split(leftHalf)},
      {"side by side from top/bottom", OutputMode::kSideBySide, true, 0, 0, Split(leftHalf)},
      {"side by side, swapped", OutputMode::kSideBySide, false, 1, 0,
       Split(
           [=](int32_t x, int32_t y, int32_t ox, int32_t oy) { return !leftHalf(x, y, ox, oy); })},
      {"top/bottom", OutputMode::kTopBottom, false, 0, 0, Split(topHalf)},
      {"top/bottom from top/bottom", OutputMode::kTopBottom, true, 0, 0, Split(topHalf)},
      // Neither layout nor swap splits a 2D picture.
      {"2d", OutputMode::kWholePicture, true, 1, 2, whole},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<Flipping> flipping = Show(c.mode, c.vertical, c.swap, c.eyeMode);
    EXPECT_EQ(screen->WaitFor(c.expected), "");
  }
}

// Moved by one row (or column), the window keeps each eye on the screen's
// rows (columns) of that eye: its own pixels swap views.
TEST_P(OutputModes, InterleavedViewsKeepToTheScreenWhenTheWindowMoves) {
  struct Case {
    const char* name;
    OutputMode mode;
    int32_t dx, dy;
  };
  const Case cases[] = {
      {"rows, one row down", OutputMode::kRows, 0, 1},
      {"columns, one column right", OutputMode::kColumns, 1, 0},
      {"checkerboard, one row up", OutputMode::kCheckerboard, 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Expected leftOnEven = Split([&](int32_t x, int32_t y, int32_t ox, int32_t oy) {
      const int32_t row = oy + y;
      const int32_t column = ox + x;
      const int32_t parity = c.mode == OutputMode::kRows      ? row
                             : c.mode == OutputMode::kColumns ? column
                                                              : row + column;
      return (parity & 1) == 0;
    });
    std::unique_ptr<Flipping> flipping = Show(c.mode, false);
    ASSERT_EQ(screen->WaitFor(leftOnEven), "");
    const std::vector<uint32_t> before = screen->Capture();
    screen->MoveBy(c.dx, c.dy);
    EXPECT_EQ(screen->WaitFor(leftOnEven), "");
    const std::vector<uint32_t> after = screen->Capture();
    ASSERT_EQ(after.size(), before.size());
    EXPECT_NE(after[0], before[0]) << "the window's first pixel shows the other view";
    screen->MoveBy(-c.dx, -c.dy);
  }
}

// One eye, steady: every capture shows the view, none is black.
TEST_P(OutputModes, OneEyeIsSteady) {
  std::unique_ptr<Flipping> flipping = Show(OutputMode::kOneEye, false);
  ASSERT_EQ(screen->WaitFor(Everywhere(kRed)), "");
  for (int capture = 0; capture < 20; ++capture) {
    EXPECT_EQ(screen->Compare(screen->Capture(), Everywhere(kRed)), "") << "capture " << capture;
    std::this_thread::sleep_for(5ms);
  }
}

INSTANTIATE_TEST_SUITE_P(Display, OutputModes, ::testing::Values(Backend::kFake, Backend::kReal),
                         Name);

}  // namespace
}  // namespace velmora
