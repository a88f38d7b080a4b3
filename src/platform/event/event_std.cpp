// Manual-reset event on the standard library's mutex and condition variable.
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/event/event.h"

namespace velmora {

// Waiters sleep on a condition variable and recheck a mutex-guarded flag, so a Set made before the
// Wait still counts.
struct ManualResetEvent::Impl {
  std::mutex mutex;
  std::condition_variable changed;
  bool signalled = false;
};

ManualResetEvent::ManualResetEvent(bool initiallySignalled) : impl(std::make_unique<Impl>()) {
  impl->signalled = initiallySignalled;
}

ManualResetEvent::~ManualResetEvent() = default;

void ManualResetEvent::Set() {
  {
    std::lock_guard<std::mutex> lock(impl->mutex);
    impl->signalled = true;
  }
  impl->changed.notify_all();
}

void ManualResetEvent::Reset() {
  std::lock_guard<std::mutex> lock(impl->mutex);
  // A waiter that Set woke but that has not yet retaken the mutex finds false and goes on waiting.
  impl->signalled = false;
}

bool ManualResetEvent::Wait(uint32_t timeoutMs) {
  std::unique_lock<std::mutex> lock(impl->mutex);
  if (timeoutMs == kInfinite) {
    impl->changed.wait(lock, [this] { return impl->signalled; });
    return true;
  }
  // Returns the flag as it stands at the end, so a time-out of 0 reports the current state.
  return impl->changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                [this] { return impl->signalled; });
}

}  // namespace velmora
