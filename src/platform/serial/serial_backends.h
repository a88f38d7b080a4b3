// The serial backends' constructors, for the layer's door (serial_device.cpp).
// Only the door and the backends include this file.
#pragma once

#include <memory>
#include <string>

#include "platform/serial/serial_device.h"

namespace velmora {

// Each opens the device at `path` as CreateSerialDevice describes; the build
// compiles one of them.
std::unique_ptr<ISerialDevice> OpenPosixSerialDevice(const std::string& path);
std::unique_ptr<ISerialDevice> OpenWin32SerialDevice(const std::string& path);

}  // namespace velmora
