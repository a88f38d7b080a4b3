// The serial backends' constructors, for the layer's door (serial.cpp).
// Only the door and the backends include this file.
#pragma once

#include <memory>
#include <string>

#include "platform/serial/serial.h"

namespace velmora {

// Each opens the device at `path` as CreateSerialDevice describes; the build
// compiles one of them.
// `reason` (never null) gets the system's text when none results.
std::unique_ptr<ISerialDevice> CreatePosixSerialDevice(const std::string& path,
                                                       std::string* reason);
std::unique_ptr<ISerialDevice> CreateWin32SerialDevice(const std::string& path,
                                                       std::string* reason);

}  // namespace velmora
