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

std::unique_ptr<ISerialDevice> CreateBuiltSerialDevice(const std::string& path,
                                                       std::string* reason) {
#if defined(VELMORA_SERIAL_WIN32)
  return CreateWin32SerialDevice(path, reason);
#else
  return CreatePosixSerialDevice(path, reason);
#endif
}

}  // namespace

// A test's factory takes the path alone: a device it refuses comes without
// a reason.
std::unique_ptr<ISerialDevice> CreateSerialDevice(const std::string& path, std::string* reason) {
  std::string why;
  auto built = [&why](const std::string& at) { return CreateBuiltSerialDevice(at, &why); };
  std::unique_ptr<ISerialDevice> device = Door().Make(built, path);
  if (reason) *reason = device ? std::string() : why;
  return device;
}

void SetSerialDeviceFactory(SerialDeviceFactory factory) { Door().Install(std::move(factory)); }

}  // namespace velmora
