// The one door of the serial layer: the backend this build chose and the
// factory hook tests swap in.
#include "platform/serial/serial.h"

#include <mutex>

#include "platform/serial/serial_backends.h"

namespace velmora {
namespace {

std::mutex& DoorLock() {
  static std::mutex lock;
  return lock;
}

SerialDeviceFactory& Factory() {
  static SerialDeviceFactory factory;
  return factory;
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
  SerialDeviceFactory factory;
  {
    std::lock_guard<std::mutex> lock(DoorLock());
    factory = Factory();
  }
  return factory ? factory(path) : CreateBuiltSerialDevice(path);
}

void SetSerialDeviceFactory(SerialDeviceFactory factory) {
  std::lock_guard<std::mutex> lock(DoorLock());
  Factory() = std::move(factory);
}

}  // namespace velmora
