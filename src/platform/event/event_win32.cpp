// Manual-reset event on a Win32 event object.
#include <windows.h>

#include <system_error>

#include "platform/event/event.h"

namespace velmora {

struct ManualResetEvent::Impl {
  HANDLE event = nullptr;
};

ManualResetEvent::ManualResetEvent(bool initiallySignalled) : impl(std::make_unique<Impl>()) {
  // Manual reset, unnamed, no security attributes.
  impl->event = CreateEventA(nullptr, TRUE, initiallySignalled ? TRUE : FALSE, nullptr);
  if (!impl->event) {
    // Every later wait would fail at once: refuse to make the object, as the
    // standard library does for a mutex it cannot create.
    throw std::system_error(int(GetLastError()), std::system_category(), "CreateEventA");
  }
}

ManualResetEvent::~ManualResetEvent() { CloseHandle(impl->event); }

void ManualResetEvent::Set() { SetEvent(impl->event); }

void ManualResetEvent::Reset() { ResetEvent(impl->event); }

bool ManualResetEvent::Wait(uint32_t timeoutMs) {
  const DWORD wait = timeoutMs == kInfinite ? INFINITE : DWORD(timeoutMs);
  return WaitForSingleObject(impl->event, wait) == WAIT_OBJECT_0;
}

}  // namespace velmora
