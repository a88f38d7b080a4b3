// The promises of the display layer (platform/display/display.h) that
// every backend keeps, checked once over the platform's real backend (SDL on
// an X11 window under Xvfb, Direct3D 9 on a Win32 window under Wine) and the
// test fake. What a window shows is read back: from the screen for the real
// backend, from the fake's Screen for the fake.
//
// Exemptions, each named in its backend below:
//   the fake has no windows: every window but 0 takes a device, so a window
//   that is gone is not asked of it; it presents at once unless told to wait
//   (it waits a refresh here), and loses its device only when scripted to.
//   Direct3D 9 under Wine: presents are not paced by a retrace, nothing here
//   loses its device from outside, and its filter may blend the window's
//   border with the other half of the texture (the pixels near it are not
//   checked).
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "fakes/fake_display.h"
#include "platform/display/display.h"
#include "support/display_printers.h"
#include "support/display_screen.h"
#include "support/screen_window.h"
#if !defined(_WIN32)
#include <SDL.h>
#endif
// GoogleTest after the Windows headers.
#include <gtest/gtest.h>

namespace velmora {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr uint32_t kRed = 0xFF0000u;  // 0xRRGGBB, as windows are read back
constexpr uint32_t kBlue = 0x0000FFu;
constexpr uint32_t kGreen = 0x00FF00u;
constexpr uint32_t kWhite = 0xFFFFFFu;
// The window: odd in size, so that no half of it is a whole number of pixels.
constexpr int32_t kX = 17;
constexpr int32_t kY = 23;
constexpr int32_t kWidth = 101;
constexpr int32_t kHeight = 37;
constexpr uintptr_t kFakeWindow = 73;

struct Backend {
  std::string name;
  bool fake = false;
  // A window that was destroyed is told apart from a live one.
  bool knowsWindows = true;
  // Presents come at most once per refresh.
  bool paced = true;
  // The linear filter may blend the pixels next to the window's border with
  // the texture's other half: those within an eighth of the window's size of
  // the border are not checked (else every pixel is the half's own).
  bool bordersBlend = false;
  // Channels of a shown colour may differ by this much from the texture's.
  int32_t tolerance = 0;
  // Ways to lose the device from outside, by name; each returns false when it
  // could not be done. None: the backend gives no way here.
  std::vector<std::pair<std::string, std::function<bool(test::FakeDisplay*)>>> losses;
};

void PrintTo(const Backend& backend, std::ostream* out) { *out << backend.name; }

#if !defined(_WIN32)
std::function<bool(test::FakeDisplay*)> PushSdlEvent(SDL_EventType type) {
  return [type](test::FakeDisplay*) {
    SDL_Event event = {};
    event.type = type;
    return SDL_PushEvent(&event) == 1;
  };
}
#endif

Backend RealBackend() {
#if defined(_WIN32)
  Backend backend;
  backend.name = "Direct3D9";
  backend.paced = false;
  backend.bordersBlend = true;
  backend.tolerance = 40;
#else
  Backend backend;
  backend.name = "Sdl";
  backend.losses = {{"device reset", PushSdlEvent(SDL_RENDER_DEVICE_RESET)},
                    {"targets reset", PushSdlEvent(SDL_RENDER_TARGETS_RESET)}};
#endif
  return backend;
}

Backend FakeBackend() {
  Backend backend;
  backend.name = "Fake";
  backend.fake = true;
  backend.knowsWindows = false;
  backend.losses = {{"scripted", [](test::FakeDisplay* fake) {
                       fake->ScriptPresents({DisplayResult::kDeviceLost});
                       fake->ScriptCooperativeLevel({DisplayResult::kDeviceNotReset});
                       return true;
                     }}};
  return backend;
}

bool Near(uint32_t a, uint32_t b, int32_t tolerance) {
  for (int shift = 0; shift < 24; shift += 8) {
    const int d = int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF);
    if (d > tolerance || d < -tolerance) return false;
  }
  return true;
}

// The id of a window of the real display that was made and destroyed.
uintptr_t GoneWindow() {
  std::unique_ptr<test::ScreenWindow> gone = test::MakeScreenWindow(kX, kY, 8, 8);
  const uintptr_t id = gone ? gone->Id() : 0;
  gone.reset();
  return id;
}

// Fills a width x height texture: `first` in its left (or top) half, `second`
// in the other.
void FillHalves(IDisplayTexture& texture, int32_t width, int32_t height, bool vertical,
                uint32_t first, uint32_t second) {
  DisplayLock locked;
  ASSERT_TRUE(texture.Lock(&locked));
  ASSERT_GE(locked.pitch, width * 4);
  for (int32_t y = 0; y < height; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(locked.bits + y * locked.pitch);
    for (int32_t x = 0; x < width; ++x) {
      row[x] = (vertical ? y < height / 2 : x < width / 2) ? first : second;
    }
  }
  texture.Unlock();
}

class DisplayContract : public testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
#if !defined(_WIN32)
    if (!GetParam().fake && !std::getenv("DISPLAY")) {
      GTEST_SKIP() << "needs an X display (scripts/test runs Xvfb)";
    }
#endif
    // A refresh at 60 Hz for each of the fake's presents.
    screen = std::make_unique<test::DisplayScreen>(
        GetParam().fake, DisplayPlacement{kX, kY, kWidth, kHeight}, kFakeWindow, 16ms);
    ASSERT_TRUE(screen->Ready());
    system = CreateDisplaySystem();
    ASSERT_NE(system, nullptr);
  }

  void TearDown() override {
    system.reset();
    if (screen && screen->Fake()) {
      EXPECT_EQ(screen->Fake()->Misuses(), std::vector<std::string>{});
    }
    screen.reset();
  }

  // Draws `rect` of `texture` over the whole back buffer and presents it.
  void Show(IDisplayDevice& device, IDisplayTexture& texture, const DisplayRect& rect) {
    std::unique_ptr<IDisplaySurface> backBuffer = device.GetBackBuffer();
    ASSERT_NE(backBuffer, nullptr);
    device.BeginScene();
    EXPECT_TRUE(device.StretchRect(&texture, rect, backBuffer.get()));
    device.EndScene();
    EXPECT_EQ(device.Present(), DisplayResult::kOk);
  }

  // "" once the window shows `rgb` wherever the backend's border rule checks
  // (a present reaches the screen a little later; presented again meanwhile,
  // as presents are not kept on every backend), else what differs after
  // three seconds.
  std::string ShowsEverywhere(uint32_t rgb, const std::function<void()>& present) {
    const int32_t marginX = GetParam().bordersBlend ? kWidth / 8 : 0;
    const int32_t marginY = GetParam().bordersBlend ? kHeight / 8 : 0;
    std::string difference;
    for (Clock::time_point end = Clock::now() + 3s; Clock::now() < end;) {
      present();
      const std::vector<uint32_t> pixels = screen->Capture();
      difference = pixels.size() == size_t(kWidth) * kHeight ? "" : "no picture could be read";
      int wrong = 0;
      for (int32_t y = marginY; difference.empty() && y < kHeight - marginY; ++y) {
        for (int32_t x = marginX; x < kWidth - marginX; ++x) {
          const uint32_t seen = pixels[size_t(y) * kWidth + x];
          if (Near(seen, rgb, GetParam().tolerance)) continue;
          if (wrong++ == 0) {
            std::ostringstream first;
            first << "first at " << x << "," << y << ": 0x" << std::hex << seen;
            difference = first.str();
          }
        }
      }
      if (wrong) difference = std::to_string(wrong) + " pixels wrong, " + difference;
      if (difference.empty()) break;
      std::this_thread::sleep_for(20ms);
    }
    return difference;
  }

  std::unique_ptr<test::DisplayScreen> screen;
  std::unique_ptr<IDisplaySystem> system;
};

TEST_P(DisplayContract, NoDeviceOnAWindowThatCannotBeDrawnOn) {
  EXPECT_EQ(system->CreateDevice(0), nullptr);
  if (!GetParam().knowsWindows) return;
  const uintptr_t gone = GoneWindow();
  ASSERT_NE(gone, 0u);
  EXPECT_EQ(system->CreateDevice(gone), nullptr);
}

// Each half of the texture, stretched, fills the whole window with its own
// colour: none of the other half's reaches it, not even at the border.
TEST_P(DisplayContract, TheChosenRectangleFillsTheWindow) {
  std::unique_ptr<IDisplayDevice> device = system->CreateDevice(screen->Id());
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(device->TestCooperativeLevel(), DisplayResult::kOk);
  EXPECT_EQ(device->CreateTexture(0, 16), nullptr);
  constexpr int32_t kTextureWidth = 64;
  constexpr int32_t kTextureHeight = 32;
  struct Case {
    const char* name;
    bool vertical;
    DisplayRect rect;
    uint32_t rgb;
  };
  const Case cases[] = {
      {"left half", false, {0, 0, kTextureWidth / 2, kTextureHeight}, kRed},
      {"right half", false, {kTextureWidth / 2, 0, kTextureWidth, kTextureHeight}, kBlue},
      {"top half", true, {0, 0, kTextureWidth, kTextureHeight / 2}, kRed},
      {"bottom half", true, {0, kTextureHeight / 2, kTextureWidth, kTextureHeight}, kBlue},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<IDisplayTexture> texture = device->CreateTexture(kTextureWidth, kTextureHeight);
    ASSERT_NE(texture, nullptr);
    FillHalves(*texture, kTextureWidth, kTextureHeight, c.vertical, kRed, kBlue);
    EXPECT_EQ(ShowsEverywhere(c.rgb, [&] { Show(*device, *texture, c.rect); }), "");
  }
  device->Unbind();
}

TEST_P(DisplayContract, NewTextureContentsReplaceTheOld) {
  std::unique_ptr<IDisplayDevice> device = system->CreateDevice(screen->Id());
  ASSERT_NE(device, nullptr);
  std::unique_ptr<IDisplayTexture> texture = device->CreateTexture(8, 8);
  ASSERT_NE(texture, nullptr);
  for (uint32_t rgb : {kGreen, kWhite}) {
    FillHalves(*texture, 8, 8, false, rgb, rgb);
    EXPECT_EQ(ShowsEverywhere(rgb,
                              [&] {
                                Show(*device, *texture, {0, 0, 8, 8});
                              }),
              "")
        << std::hex << rgb;
  }
  device->Unbind();
}

// A backend that shares shows the caller's pixels as they are, with their own
// row length, and holds them until it is given other contents or released;
// one that copies refuses and keeps what it had.
TEST_P(DisplayContract, SharedPixelsAreShownAndHeldUntilReplaced) {
  if (screen->Fake()) screen->Fake()->AcceptShares();
  std::unique_ptr<IDisplayDevice> device = system->CreateDevice(screen->Id());
  ASSERT_NE(device, nullptr);
  std::unique_ptr<IDisplayTexture> texture = device->CreateTexture(8, 8);
  ASSERT_NE(texture, nullptr);
  FillHalves(*texture, 8, 8, false, kBlue, kBlue);
  // Rows of 10 pixels, of which the texture shows 8: red, then 2 of green
  // that never show.
  constexpr int32_t kPitch = 40;
  auto pixels = std::make_shared<std::vector<uint32_t>>(size_t(kPitch / 4) * 8, kGreen);
  for (int32_t y = 0; y < 8; ++y) std::fill_n(pixels->begin() + y * (kPitch / 4), 8, kRed);
  std::weak_ptr<std::vector<uint32_t>> held = pixels;
  const auto* bits = reinterpret_cast<const uint8_t*>(pixels->data());
  if (!texture->Share(bits, kPitch, std::move(pixels))) {
    EXPECT_TRUE(held.expired()) << "a refused share holds nothing";
    EXPECT_EQ(ShowsEverywhere(kBlue, [&] { Show(*device, *texture, {0, 0, 8, 8}); }), "");
    device->Unbind();
    return;
  }
  EXPECT_FALSE(held.expired());
  EXPECT_EQ(ShowsEverywhere(kRed, [&] { Show(*device, *texture, {0, 0, 8, 8}); }), "");
  EXPECT_EQ(ShowsEverywhere(kRed,
                            [&] {
                              Show(*device, *texture, {4, 0, 8, 8});
                            }),
            "")
      << "the row's tail beyond the texture's width";

  // Its own contents again: the shared pixels are let go.
  FillHalves(*texture, 8, 8, false, kWhite, kWhite);
  EXPECT_TRUE(held.expired());
  EXPECT_EQ(ShowsEverywhere(kWhite, [&] { Show(*device, *texture, {0, 0, 8, 8}); }), "");

  // Held until the texture goes.
  auto again = std::make_shared<std::vector<uint32_t>>(64, kGreen);
  held = again;
  const auto* againBits = reinterpret_cast<const uint8_t*>(again->data());
  ASSERT_TRUE(texture->Share(againBits, 32, std::move(again)));
  EXPECT_EQ(ShowsEverywhere(kGreen, [&] { Show(*device, *texture, {0, 0, 8, 8}); }), "");
  EXPECT_FALSE(held.expired());
  texture.reset();
  EXPECT_TRUE(held.expired());
  device->Unbind();
}

TEST_P(DisplayContract, PresentsComeOncePerRefresh) {
  if (!GetParam().paced) GTEST_SKIP() << GetParam().name << " presents are not paced here";
  std::unique_ptr<IDisplayDevice> device = system->CreateDevice(screen->Id());
  ASSERT_NE(device, nullptr);
  device->ReleaseThread();
  int presents = 0;
  // On a thread of its own, like the page-flip loop.
  std::thread([&] {
    for (Clock::time_point end = Clock::now() + 1s; Clock::now() < end; ++presents) {
      device->Present();
    }
    device->ReleaseThread();
  }).join();
  EXPECT_GE(presents, 20);
  EXPECT_LE(presents, 200);
}

// A lost device answers so until it is made anew; the new one presents.
TEST_P(DisplayContract, ALostDeviceStaysLostUntilItIsMadeAnew) {
  if (GetParam().losses.empty()) GTEST_SKIP() << "nothing loses a " << GetParam().name << " device";
  for (const auto& [how, lose] : GetParam().losses) {
    SCOPED_TRACE(how);
    std::unique_ptr<IDisplayDevice> device = system->CreateDevice(screen->Id());
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->Present(), DisplayResult::kOk);
    EXPECT_EQ(device->TestCooperativeLevel(), DisplayResult::kOk);

    ASSERT_TRUE(lose(screen->Fake()));
    EXPECT_EQ(device->Present(), DisplayResult::kDeviceLost);
    EXPECT_EQ(device->TestCooperativeLevel(), DisplayResult::kDeviceNotReset);
    device.reset();

    device = system->CreateDevice(screen->Id());
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->Present(), DisplayResult::kOk);
    EXPECT_EQ(device->TestCooperativeLevel(), DisplayResult::kOk);
  }
}

// The back buffer is the window's client area, at the window's place on the
// screen, wherever it moves.
TEST_P(DisplayContract, TheBackBufferLiesWhereTheWindowIs) {
  std::unique_ptr<IDisplayDevice> device = system->CreateDevice(screen->Id());
  ASSERT_NE(device, nullptr);
  for (const auto& [dx, dy] : {std::pair{0, 0}, std::pair{3, 1}, std::pair{-3, -1}}) {
    screen->MoveBy(dx, dy);
    int32_t x = 0;
    int32_t y = 0;
    screen->Origin(&x, &y);
    DisplayPlacement placement;
    ASSERT_TRUE(device->GetPlacement(&placement));
    EXPECT_EQ(placement, (DisplayPlacement{x, y, kWidth, kHeight}));
  }
  device->Unbind();
}

INSTANTIATE_TEST_SUITE_P(Backends, DisplayContract, testing::Values(RealBackend(), FakeBackend()),
                         [](const testing::TestParamInfo<Backend>& info) {
                           return info.param.name;
                         });

}  // namespace
}  // namespace velmora
