// ScreenWindow on Win32 (the Direct3D 9 display's windows): a borderless
// top-level window, so that its client area is the window, read back from
// the screen with BitBlt.
#include <windows.h>

#include "support/screen_window.h"

namespace velmora::test {
namespace {

// Empties the calling thread's message queue without waiting for more. Windows delivers a window's
// messages to the thread that created it, so pumping from another thread would not serve this
// window.
void Pump() {
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
}

class Win32ScreenWindow : public ScreenWindow {
 public:
  Win32ScreenWindow(int32_t x, int32_t y, int32_t w, int32_t h) {
    width = w;
    height = h;
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = "VelmoraScreenWindow";
    windowClass.hbrBackground = CreateSolidBrush(RGB(0, 255, 0));  // never a colour under test
    // From the second window on the class name is already registered and this call fails. The
    // result goes unused because CreateWindowExA finds the class by name.
    RegisterClassA(&windowClass);
    // Staying above ordinary windows matters because Capture copies from the screen, where a
    // window on top would show up in the pixels.
    window = CreateWindowExA(WS_EX_TOPMOST, "VelmoraScreenWindow", "screen window",
                             WS_POPUP | WS_VISIBLE, x, y, w, h, nullptr, nullptr,
                             windowClass.hInstance, nullptr);
    // Sends the pending paint message straight to the window procedure, so the background is drawn
    // before the constructor returns.
    UpdateWindow(window);
    Pump();
  }

  ~Win32ScreenWindow() override {
    if (window) DestroyWindow(window);
    Pump();
  }

  uintptr_t Id() const override { return reinterpret_cast<uintptr_t>(window); }

  void ScreenOrigin(int32_t* x, int32_t* y) override {
    POINT origin{0, 0};
    ClientToScreen(window, &origin);
    *x = origin.x;
    *y = origin.y;
  }

  void MoveBy(int32_t dx, int32_t dy) override {
    RECT frame{};
    GetWindowRect(window, &frame);
    // SWP_NOSIZE makes the two zero sizes ignored. A left edge at 100 with dx 20 goes to 120.
    SetWindowPos(window, nullptr, frame.left + dx, frame.top + dy, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    Pump();
  }

  std::vector<uint32_t> Capture() override {
    Pump();
    int32_t x = 0;
    int32_t y = 0;
    ScreenOrigin(&x, &y);
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // top-down rows
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    // The bitmap owns the memory behind `bits`, so the pixels have to be copied out before
    // DeleteObject. At 32 bits a pixel the rows carry no padding and can be copied as one run.
    HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    std::vector<uint32_t> pixels;
    if (bitmap && bits) {
      HGDIOBJ previous = SelectObject(memory, bitmap);
      if (BitBlt(memory, 0, 0, width, height, screen, x, y, SRCCOPY)) {
        // GDI may batch its drawing; the flush makes sure the copy has landed before the memory is
        // read directly.
        GdiFlush();
        const auto* words = static_cast<const uint32_t*>(bits);
        pixels.assign(words, words + size_t(width) * height);
        for (uint32_t& pixel : pixels) pixel &= 0xFFFFFFu;  // bytes blue, green, red: 0xRRGGBB
      }
      // A bitmap cannot be deleted while selected into a device context, so the previous one goes
      // back first.
      SelectObject(memory, previous);
      DeleteObject(bitmap);
    }
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return pixels;
  }

 private:
  HWND window = nullptr;
};

}  // namespace

std::unique_ptr<ScreenWindow> MakeScreenWindow(int32_t x, int32_t y, int32_t width,
                                               int32_t height) {
  auto made = std::make_unique<Win32ScreenWindow>(x, y, width, height);
  // A failed creation leaves the handle null, which the destructor tolerates when `made` is
  // dropped here.
  if (made->Id() == 0) return nullptr;
  return made;
}

}  // namespace velmora::test
