// The demo host's window on Windows: a plain top-level Win32 window whose
// client area has the asked size, painted black, with the library's video
// window centred over it. The video window is a borderless window owned by
// the main one rather than a child of it: Direct3D 9 under Wine draws into a
// child window only offscreen, and its pictures never reach the screen; an
// owned window stays above its owner, hides and shows with it, and is moved
// with it here. It never takes the activation, so the keys stay with the
// main window; its clicks and moves are passed on as the main window's. The
// messages of both are handled on the thread that made them, in Wait.
#include <windows.h>

#include "aspect.h"
#include "host_window.h"

namespace velmora::play {
namespace {

constexpr const wchar_t* kClassName = L"VelmoraPlayWindow";
constexpr const wchar_t* kVideoClassName = L"VelmoraPlayVideo";

// UTF-8 to UTF-16 for the window title.
std::wstring Wide(const std::string& utf8) {
  const int size = MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, nullptr, 0);
  if (size <= 0) return L"velmora-play";
  std::wstring wide(size_t(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, wide.data(), size);
  wide.resize(size_t(size - 1));
  return wide;
}

}  // namespace

struct HostWindow::Native {
  HWND window = nullptr;
  HWND video = nullptr;  // the library's, a child of `window`
  double aspect = 0;     // the video window's shape; 0: all of `window`
  Rect videoRect;
  int width = 0;
  int height = 0;
  bool fullScreen = false;
  bool pointerVisible = true;
  LPARAM lastPointer = -1;  // client coordinates of the last pointer move
  // The window's style and place before it went full screen.
  LONG savedStyle = 0;
  RECT savedRect{};
  // What the window procedures saw since the last Wait.
  Events pending;

  // Places the video window over the client area for the window's size and
  // `aspect` (and wherever the window now is); true when its size changed.
  bool Refit() {
    if (!video) return false;
    const Rect r = FitRect(width, height, aspect);
    const bool resized = r.width != videoRect.width || r.height != videoRect.height;
    videoRect = r;
    POINT origin{r.x, r.y};
    ClientToScreen(window, &origin);
    SetWindowPos(video, nullptr, origin.x, origin.y, r.width, r.height,
                 SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOOWNERZORDER);
    return resized;
  }

  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<Native*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (message == WM_NCCREATE) {
      const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
      SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    if (!self) return DefWindowProcW(window, message, wParam, lParam);
    // The video window passes its clicks and moves on as the window's.
    const bool isVideo = window == self->video;
    switch (message) {
      case WM_KEYDOWN:
        self->pending.keys.push_back(static_cast<unsigned long>(wParam));
        return 0;
      case WM_SIZE: {
        if (isVideo) return 0;
        const int w = LOWORD(lParam), h = HIWORD(lParam);
        if (wParam != SIZE_MINIMIZED && (w != self->width || h != self->height)) {
          self->width = w;
          self->height = h;
          if (self->Refit()) self->pending.resized = true;
        }
        return 0;
      }
      case WM_MOVE:
        if (!isVideo) self->Refit();
        return 0;
      case WM_MOUSEACTIVATE:
        if (isVideo) return MA_NOACTIVATE;
        return DefWindowProcW(window, message, wParam, lParam);
      case WM_LBUTTONDBLCLK:
        self->pending.doubleClicked = true;
        return 0;
      case WM_MOUSEMOVE:
        // Windows also sends a move when the cursor shape changes: only a
        // new position counts.
        if (lParam != self->lastPointer) {
          self->lastPointer = lParam;
          self->pending.pointerMoved = true;
        }
        return 0;
      case WM_SETCURSOR:
        if (!self->pointerVisible && LOWORD(lParam) == HTCLIENT) {
          SetCursor(nullptr);
          return TRUE;
        }
        return DefWindowProcW(window, message, wParam, lParam);
      case WM_CLOSE:
        // The host closes the window itself once the library is done with it.
        self->pending.closeRequested = true;
        return 0;
      case WM_ERASEBKGND:
        // The library draws every pixel of the video window; the rest is the
        // class's black.
        if (isVideo) return 1;
        return DefWindowProcW(window, message, wParam, lParam);
      default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
  }
};

HostWindow::HostWindow() : native(std::make_unique<Native>()) {}

HostWindow::~HostWindow() { Close(); }

VelmoraWindow HostWindow::Id() const { return reinterpret_cast<VelmoraWindow>(native->window); }

VelmoraWindow HostWindow::VideoId() const { return reinterpret_cast<VelmoraWindow>(native->video); }

bool HostWindow::SetPictureAspect(double aspect) {
  if (aspect == native->aspect) return false;
  native->aspect = aspect;
  return native->Refit();
}

bool HostWindow::Open(int width, int height, std::string& error) {
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSW windowClass{};
  windowClass.style = CS_DBLCLKS;
  windowClass.lpfnWndProc = &Native::Procedure;
  windowClass.hInstance = instance;
  windowClass.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  windowClass.lpszClassName = kClassName;
  if (!RegisterClassW(&windowClass) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    error = "cannot register the window class";
    return false;
  }
  WNDCLASSW videoClass = windowClass;
  videoClass.hbrBackground = nullptr;
  videoClass.lpszClassName = kVideoClassName;
  if (!RegisterClassW(&videoClass) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    error = "cannot register the window class";
    return false;
  }
  RECT frame{0, 0, width, height};
  AdjustWindowRect(&frame, WS_OVERLAPPEDWINDOW, FALSE);
  native->width = width;
  native->height = height;
  native->window = CreateWindowExW(
      0, kClassName, L"velmora-play", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
      frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr, instance, native.get());
  if (!native->window) {
    error = "cannot create the window";
    return false;
  }
  native->videoRect = FitRect(width, height, 0);
  native->video =
      CreateWindowExW(WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW, kVideoClassName, L"", WS_POPUP, 0, 0,
                      width, height, native->window, nullptr, instance, native.get());
  if (!native->video) {
    error = "cannot create the video window";
    return false;
  }
  // The library's display device needs a shown window.
  ShowWindow(native->window, SW_SHOWNORMAL);
  UpdateWindow(native->window);
  native->Refit();
  ShowWindow(native->video, SW_SHOWNOACTIVATE);
  Wait(0);
  native->pending = Events{};
  return true;
}

void HostWindow::Close() {
  if (!native->window) return;
  DestroyWindow(native->window);  // and the video window it owns with it
  native->window = nullptr;
  native->video = nullptr;
}

void HostWindow::SetTitle(const std::string& utf8Title) {
  if (native->window) SetWindowTextW(native->window, Wide(utf8Title).c_str());
}

void HostWindow::SetFullScreen(bool fullScreen) {
  Native& n = *native;
  if (!n.window || n.fullScreen == fullScreen) return;
  n.fullScreen = fullScreen;
  if (fullScreen) {
    n.savedStyle = GetWindowLongW(n.window, GWL_STYLE);
    GetWindowRect(n.window, &n.savedRect);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(MonitorFromWindow(n.window, MONITOR_DEFAULTTONEAREST), &monitor);
    const RECT& area = monitor.rcMonitor;
    SetWindowLongW(n.window, GWL_STYLE, (n.savedStyle & ~WS_OVERLAPPEDWINDOW) | WS_POPUP);
    SetWindowPos(n.window, HWND_TOP, area.left, area.top, area.right - area.left,
                 area.bottom - area.top, SWP_FRAMECHANGED | SWP_NOOWNERZORDER | SWP_SHOWWINDOW);
  } else {
    SetWindowLongW(n.window, GWL_STYLE, n.savedStyle);
    const RECT& r = n.savedRect;
    SetWindowPos(n.window, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                 SWP_FRAMECHANGED | SWP_NOOWNERZORDER | SWP_NOZORDER | SWP_SHOWWINDOW);
  }
}

bool HostWindow::FullScreen() const { return native->fullScreen; }

void HostWindow::SetPointerVisible(bool visible) {
  if (native->pointerVisible == visible) return;
  native->pointerVisible = visible;
  // WM_SETCURSOR keeps it so while the pointer stays over the window.
  SetCursor(visible ? LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW)) : nullptr);
}

HostWindow::Events HostWindow::Wait(int timeoutMs) {
  MsgWaitForMultipleObjects(0, nullptr, FALSE, DWORD(timeoutMs), QS_ALLINPUT);
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  Events events = std::move(native->pending);
  native->pending = Events{};
  return events;
}

}  // namespace velmora::play
