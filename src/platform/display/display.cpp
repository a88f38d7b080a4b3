// The one door of the display layer: the backend this build chose and the
// factory hook tests swap in. Every system it hands out keeps to one device
// per window (window_claims.cpp).
#include "platform/display/display.h"

#include <mutex>

#include "platform/display/display_backends.h"

namespace velmora {
namespace {

// Guards the factory hook and the making of the backend's system.
std::mutex& DoorLock() {
  static std::mutex lock;
  return lock;
}

DisplaySystemFactory& Factory() {
  static DisplaySystemFactory factory;
  return factory;
}

std::unique_ptr<IDisplaySystem> BuiltBackend() {
#if defined(VELMORA_DISPLAY_D3D9)
  return CreateD3d9DisplaySystem();
#else
  return CreateSdlDisplaySystem();
#endif
}

}  // namespace

std::unique_ptr<IDisplaySystem> CreateDisplaySystem() {
  std::unique_ptr<IDisplaySystem> system;
  {
    std::unique_lock<std::mutex> lock(DoorLock());
    DisplaySystemFactory factory = Factory();
    if (factory) {
      // A test's factory runs outside the lock: it may set the hook itself.
      lock.unlock();
      system = factory();
    } else {
      system = BuiltBackend();
    }
  }
  if (!system) return nullptr;
  return KeepOneDevicePerWindow(std::move(system));
}

std::unique_ptr<IDisplaySystem> CreateBuiltDisplaySystem() {
  std::lock_guard<std::mutex> lock(DoorLock());
  return BuiltBackend();
}

void SetDisplaySystemFactory(DisplaySystemFactory factory) {
  std::lock_guard<std::mutex> lock(DoorLock());
  Factory() = std::move(factory);
}

}  // namespace velmora
