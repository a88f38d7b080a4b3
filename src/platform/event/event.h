// Manual-reset event: stays signalled until reset.
//
// Threading: every operation may be called from any thread at any time.
// Wait blocks without holding any lock of the caller; Set wakes every waiter.
#pragma once

#include <cstdint>
#include <memory>

namespace velmora {

class ManualResetEvent {
 public:
  // Wait time-out meaning "no time-out".
  static constexpr uint32_t kInfinite = 0xFFFFFFFFu;

  explicit ManualResetEvent(bool initiallySignalled = false);
  ~ManualResetEvent();
  ManualResetEvent(const ManualResetEvent&) = delete;
  ManualResetEvent& operator=(const ManualResetEvent&) = delete;

  void Set();
  void Reset();
  // True when the event is (or becomes) signalled within timeoutMs; a
  // time-out of 0 only tests the state, kInfinite waits for ever.
  bool Wait(uint32_t timeoutMs = kInfinite);
  bool IsSet() { return Wait(0); }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl;
};

}  // namespace velmora
