// The one door of the serial layer: the backend this build chose and the
// factory hook tests swap in.
#include "platform/serial/serial.h"

#include "platform/layer_door.h"
#include "platform/serial/serial_backends.h"

namespace velmora {
namespace {

// Its lock guards the factory hook.
LayerDoor<SerialDeviceFactory>& Door() {
  static LayerDoor<SerialDeviceFactory> door;
  return door;
}

std::unique_ptr<ISerialDevice> CreateBuiltSerialDevice(const std::string& path) {
#if defined(VELMORA_SERIAL_WIN32)
  return CreateWin32SerialDevice(path);
#else
  return CreatePosixSerialDevice(path);
#endif
}

}  // namespace

std::unique_ptr<ISerialDevice> CreateSerialDevice(const std::string& path) {
  return Door().Make(&CreateBuiltSerialDevice, path);
}

void SetSerialDeviceFactory(SerialDeviceFactory factory) { Door().Install(std::move(factory)); }

}  // namespace velmora
