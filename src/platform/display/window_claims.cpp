// The rule the display layer's door adds to every system it hands out,
// whatever the backend (or the test factory) made it. A window takes one
// device at a time: while a live device draws on a window, another device on
// it is refused (null, as for a window that cannot be drawn on). Two devices presenting into one
// window from two threads tear the drivers' per-window state apart; refused, the second renderer
// draws nothing and retries, and gets the window once the first device is gone.
#include <algorithm>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/display/display_backends.h"

namespace velmora {
namespace {

// Windows with a live device, process-wide. The lock is a leaf: nothing else
// is taken while it is held.
class WindowClaims {
 public:
  bool Claim(uintptr_t window) {
    std::lock_guard<std::mutex> lock(claimsLock);
    if (std::find(windows.begin(), windows.end(), window) != windows.end()) return false;
    windows.push_back(window);
    return true;
  }

  void Release(uintptr_t window) {
    std::lock_guard<std::mutex> lock(claimsLock);
    auto found = std::find(windows.begin(), windows.end(), window);
    if (found != windows.end()) windows.erase(found);
  }

 private:
  std::mutex claimsLock;
  std::vector<uintptr_t> windows;
};

WindowClaims& Claims() {
  static WindowClaims claims;
  return claims;
}

// A backend device that holds its window's claim until it is destroyed.
class ClaimedDevice : public IDisplayDevice {
 public:
  ClaimedDevice(std::unique_ptr<IDisplayDevice> device, uintptr_t window)
      : device(std::move(device)), window(window) {}
  ~ClaimedDevice() override {
    device.reset();  // the window is free once the backend is done with it
    Claims().Release(window);
  }

  std::unique_ptr<IDisplayTexture> CreateTexture(int32_t width, int32_t height) override {
    return device->CreateTexture(width, height);
  }
  std::unique_ptr<IDisplaySurface> GetBackBuffer() override { return device->GetBackBuffer(); }
  void BeginScene() override { device->BeginScene(); }
  void EndScene() override { device->EndScene(); }
  bool StretchRect(IDisplayTexture* source, const DisplayRect& sourceRect,
                   IDisplaySurface* target) override {
    return device->StretchRect(source, sourceRect, target);
  }
  DisplayResult Present() override { return device->Present(); }
  DisplayResult TestCooperativeLevel() override { return device->TestCooperativeLevel(); }
  bool GetPlacement(DisplayPlacement* placement) override {
    return device->GetPlacement(placement);
  }
  void Unbind() override { device->Unbind(); }
  void ReleaseThread() override { device->ReleaseThread(); }

 private:
  std::unique_ptr<IDisplayDevice> device;
  const uintptr_t window;
};

// A claim taken for one device creation: released when the attempt ends
// without a device holding it.
class ClaimAttempt {
 public:
  explicit ClaimAttempt(uintptr_t window) : window(window) {}
  ~ClaimAttempt() {
    if (!handedOver) Claims().Release(window);
  }
  ClaimAttempt(const ClaimAttempt&) = delete;
  ClaimAttempt& operator=(const ClaimAttempt&) = delete;
  void HandOver() { handedOver = true; }

 private:
  const uintptr_t window;
  bool handedOver = false;
};

class ClaimingSystem : public IDisplaySystem {
 public:
  explicit ClaimingSystem(std::unique_ptr<IDisplaySystem> system) : system(std::move(system)) {}

  std::unique_ptr<IDisplayDevice> CreateDevice(uintptr_t window) override {
    if (!Claims().Claim(window)) return nullptr;
    // The claim goes with the attempt unless a device took it over, also
    // when the backend's creation or the wrapper's allocation throws.
    ClaimAttempt attempt(window);
    std::unique_ptr<IDisplayDevice> device = system->CreateDevice(window);
    if (!device) return nullptr;
    auto claimed = std::make_unique<ClaimedDevice>(std::move(device), window);
    attempt.HandOver();
    return claimed;
  }

  int32_t GetRefreshRate() override { return system->GetRefreshRate(); }

 private:
  std::unique_ptr<IDisplaySystem> system;
};

}  // namespace

std::unique_ptr<IDisplaySystem> KeepOneDevicePerWindow(std::unique_ptr<IDisplaySystem> system) {
  return std::make_unique<ClaimingSystem>(std::move(system));
}

}  // namespace velmora
