// The one door of the display layer: the backend this build chose and the
// factory hook tests swap in. Every system it hands out keeps to one device
// per window (window_claims.cpp).
#include "platform/display/display.h"

#include "platform/display/display_backends.h"
#include "platform/layer_door.h"

namespace velmora {
namespace {

// Its lock guards the factory hook and the making of the backend's system.
LayerDoor<DisplaySystemFactory>& Door() {
  static LayerDoor<DisplaySystemFactory> door;
  return door;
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
  std::unique_ptr<IDisplaySystem> system = Door().MakeOneAtATime(&BuiltBackend);
  if (!system) return nullptr;
  return KeepOneDevicePerWindow(std::move(system));
}

std::unique_ptr<IDisplaySystem> CreateBuiltDisplaySystem() { return Door().Locked(&BuiltBackend); }

void SetDisplaySystemFactory(DisplaySystemFactory factory) { Door().Install(std::move(factory)); }

}  // namespace velmora
