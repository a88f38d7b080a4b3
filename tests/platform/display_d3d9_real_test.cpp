// The Direct3D 9 display backend on a real Win32 window (Wine's wined3d under
// Xvfb): devices only on windows that exist, the stretch of one texture
// rectangle over the whole window, presents and the lost-device answers.
// Pixels are read back from the screen; only pixels away from the boundary
// between the two rectangles are checked.
#include <windows.h>

#include <cstring>
#include <memory>

#include "platform/display/display_device.h"
// GoogleTest after <windows.h>.
#include <gtest/gtest.h>

namespace velmora {
namespace {

constexpr int kClientWidth = 320;
constexpr int kClientHeight = 240;
constexpr uint32_t kRed = 0x00FF0000;  // X8R8G8B8: bytes blue, green, red, unused
constexpr uint32_t kBlue = 0x000000FF;
constexpr uint32_t kGreen = 0x0000FF00;
constexpr uint32_t kWhite = 0x00FFFFFF;

// A plain top-level window with a client area of the size above, shown.
class TestWindow {
 public:
  TestWindow() {
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = "VelmoraDisplayTest";
    RegisterClassA(&windowClass);
    RECT frame{0, 0, kClientWidth, kClientHeight};
    AdjustWindowRect(&frame, WS_OVERLAPPEDWINDOW, FALSE);
    window = CreateWindowA("VelmoraDisplayTest", "display test", WS_OVERLAPPEDWINDOW, 40, 40,
                           frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr,
                           windowClass.hInstance, nullptr);
    ShowWindow(window, SW_SHOWNORMAL);
    UpdateWindow(window);
    Pump();
  }
  ~TestWindow() {
    if (window) DestroyWindow(window);
  }

  void Pump() {
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
  }

  // The colour at client point (x, y) as the screen shows it, as 0x00RRGGBB.
  uint32_t ScreenPixel(int x, int y) {
    POINT at{x, y};
    ClientToScreen(window, &at);
    HDC screen = GetDC(nullptr);
    const COLORREF colour = GetPixel(screen, at.x, at.y);
    ReleaseDC(nullptr, screen);
    return (uint32_t(GetRValue(colour)) << 16) | (uint32_t(GetGValue(colour)) << 8) |
           GetBValue(colour);
  }

  HWND window = nullptr;
};

// Fills a width x height texture: the left half `left`, the right half `right`.
void FillHalves(IDisplayTexture& texture, int width, int height, uint32_t left, uint32_t right) {
  DisplayLock locked;
  ASSERT_TRUE(texture.Lock(&locked));
  ASSERT_GE(locked.pitch, width * 4);
  for (int y = 0; y < height; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(locked.bits + y * locked.pitch);
    for (int x = 0; x < width; ++x) row[x] = x < width / 2 ? left : right;
  }
  texture.Unlock();
}

bool Near(uint32_t a, uint32_t b) {
  for (int shift = 0; shift < 24; shift += 8) {
    const int d = int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF);
    if (d > 40 || d < -40) return false;
  }
  return true;
}

// Draws `rect` of `texture` over the whole back buffer and presents it.
void Show(IDisplayDevice& device, IDisplayTexture& texture, const DisplayRect& rect) {
  auto backBuffer = device.GetBackBuffer();
  ASSERT_TRUE(backBuffer);
  device.BeginScene();
  EXPECT_TRUE(device.StretchRect(&texture, rect, backBuffer.get()));
  device.EndScene();
  EXPECT_EQ(device.Present(), DisplayResult::kOk);
}

TEST(DisplayD3d9, NoDeviceWithoutAWindow) {
  auto system = CreateDisplaySystem();
  ASSERT_TRUE(system);
  EXPECT_FALSE(system->CreateDevice(0));
  TestWindow gone;
  const auto stale = reinterpret_cast<uintptr_t>(gone.window);
  DestroyWindow(gone.window);
  gone.window = nullptr;
  EXPECT_FALSE(system->CreateDevice(stale));
}

TEST(DisplayD3d9, StretchesTheChosenHalfOverTheWindow) {
  TestWindow window;
  auto system = CreateDisplaySystem();
  ASSERT_TRUE(system);
  auto device = system->CreateDevice(reinterpret_cast<uintptr_t>(window.window));
  ASSERT_TRUE(device);
  EXPECT_EQ(device->TestCooperativeLevel(), DisplayResult::kOk);
  EXPECT_FALSE(device->CreateTexture(0, 16));

  constexpr int kWidth = 64, kHeight = 32;
  auto texture = device->CreateTexture(kWidth, kHeight);
  ASSERT_TRUE(texture);
  FillHalves(*texture, kWidth, kHeight, kRed, kBlue);

  struct Case {
    DisplayRect rect;
    uint32_t colour;
  };
  const Case cases[] = {
      {{0, 0, kWidth / 2, kHeight}, kRed},
      {{kWidth / 2, 0, kWidth, kHeight}, kBlue},
  };
  for (const Case& c : cases) {
    // Presents are not paced by a retrace here; show the picture a few times
    // so that the screen holds it when read.
    for (int i = 0; i < 3; ++i) {
      Show(*device, *texture, c.rect);
      window.Pump();
      Sleep(30);
    }
    // Away from the edges, which the filter may blend with the other half.
    for (int x : {kClientWidth / 8, kClientWidth / 2, kClientWidth * 7 / 8}) {
      for (int y : {kClientHeight / 4, kClientHeight * 3 / 4}) {
        const uint32_t seen = window.ScreenPixel(x, y);
        EXPECT_TRUE(Near(seen, c.colour))
            << std::hex << "at " << std::dec << x << "," << y << " seen 0x" << std::hex << seen;
      }
    }
    // The column next to the boundary: whether the other half bleeds in.
    const int edge = c.colour == kRed ? kClientWidth - 1 : 0;
    const uint32_t seen = window.ScreenPixel(edge, kClientHeight / 2);
    RecordProperty(c.colour == kRed ? "left_half_edge_pixel" : "right_half_edge_pixel",
                   std::to_string(seen));
    std::printf("edge column of the %s half: 0x%06x\n", c.colour == kRed ? "left" : "right",
                unsigned(seen));
  }
  device->Unbind();
}

TEST(DisplayD3d9, NewTextureContentsReplaceTheOld) {
  TestWindow window;
  auto system = CreateDisplaySystem();
  ASSERT_TRUE(system);
  auto device = system->CreateDevice(reinterpret_cast<uintptr_t>(window.window));
  ASSERT_TRUE(device);
  auto texture = device->CreateTexture(8, 8);
  ASSERT_TRUE(texture);
  for (uint32_t colour : {kGreen, kWhite}) {
    FillHalves(*texture, 8, 8, colour, colour);
    for (int i = 0; i < 3; ++i) {
      Show(*device, *texture, {0, 0, 8, 8});
      window.Pump();
      Sleep(30);
    }
    const uint32_t seen = window.ScreenPixel(kClientWidth / 2, kClientHeight / 2);
    EXPECT_TRUE(Near(seen, colour)) << std::hex << seen;
  }
}

}  // namespace
}  // namespace velmora
