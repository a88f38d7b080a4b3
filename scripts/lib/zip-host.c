/* A tiny Windows host, built by scripts/package against a Windows zip (its
 * include/ and lib/libvelmora.dll.a): a window of its own, one control
 * object, the movie given played for two seconds on the stereo display.
 * Prints what it saw; exits 0 when the movie opened and played. */
#include <inttypes.h>
#include <stdio.h>
#include <velmora/velmora.h>
#include <windows.h>

static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM w, LPARAM l) {
  return DefWindowProcW(window, message, w, l);
}

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: zip-host MOVIE\n");
    return 2;
  }
  WNDCLASSW windowClass = {0};
  windowClass.lpfnWndProc = WindowProc;
  windowClass.hInstance = GetModuleHandleW(NULL);
  windowClass.lpszClassName = L"zip-host";
  RegisterClassW(&windowClass);
  HWND window = CreateWindowW(L"zip-host", L"zip-host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 640,
                              360, NULL, NULL, windowClass.hInstance, NULL);
  if (!window) {
    fprintf(stderr, "zip-host: no window\n");
    return 1;
  }
  VelmoraHandle handle = VelmoraCreateNew((VelmoraWindow)window);
  VelmoraStereoStart(handle);
  VelmoraPlayerOpen(handle, argv[1]);
  VelmoraPlayerPlay(handle);
  const DWORD until = GetTickCount() + 2000;
  while ((LONG)(GetTickCount() - until) < 0) {
    MSG message;
    while (PeekMessageW(&message, NULL, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
    Sleep(10);
  }
  const int32_t opened = VelmoraPlayerIsOpened(handle);
  const int64_t at = VelmoraPlayerGetCurrentPlayingTime(handle);
  const int64_t duration = VelmoraPlayerGetDuration(handle);
  const int32_t hertz = VelmoraStereoGetFrequency(handle);
  VelmoraDispose(handle);
  DestroyWindow(window);
  printf("opened %" PRId32 ", played to %" PRId64 " ms of %" PRId64 " ms at %" PRId32 " Hz\n",
         opened, at, duration, hertz);
  return opened && at > 0 && duration > 0 ? 0 : 1;
}
