// What the display backends give the layer's door (display.cpp), and
// the window claims the door puts on every system it hands out. Only the
// layer's own files include this file.
#pragma once

#include <memory>

#include "platform/display/display.h"

namespace velmora {

// Each backend's own system, without the one-device-per-window rule; null
// when there is no display. The build compiles one of them. The door calls it
// under its lock, so a backend's creation need not be safe to run on two
// threads at once.
std::unique_ptr<IDisplaySystem> CreateSdlDisplaySystem();
std::unique_ptr<IDisplaySystem> CreateD3d9DisplaySystem();

// `system` with the one-device-per-window rule added (window_claims.cpp).
std::unique_ptr<IDisplaySystem> KeepOneDevicePerWindow(std::unique_ptr<IDisplaySystem> system);

}  // namespace velmora
