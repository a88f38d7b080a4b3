// Opening, configuring and writing the emitter's serial port. Every failure
// becomes one line on the standard error stream and a dead or given-up
// operation; nothing is retried.
#include "emitter/emitter_port.h"

#include <iostream>

#include "platform/text/text.h"

namespace velmora {
namespace {

constexpr uint32_t kBaudRate = 115200;
constexpr uint8_t kByteSize = 8;
constexpr uint32_t kQueueBytes = 64;
// Longest wait for the part of a write that did not go out at once.
constexpr uint32_t kWriteWaitMs = 10;

}  // namespace

CEmitterPort::CEmitterPort(const std::u16string& portName) {
  // The conversion error leaves the constructor: no port object results.
  const std::string path = NarrowString(SerialDevicePath(portName));
  portHandle = CreateSerialDevice(path);
  if (!portHandle) {
    std::cerr << "Error: Unable to open COM port." << std::endl;
    return;
  }

  // Only the four line settings change; the rest stays as the driver reports
  // it. A failed read leaves the zeroed record, which the four fields fill.
  SerialLineSettings settings;
  portHandle->GetLineSettings(settings);
  settings.baudRate = kBaudRate;
  settings.byteSize = kByteSize;
  settings.parity = kNoParity;
  settings.stopBits = kOneStopBit;
  if (!portHandle->SetLineSettings(settings)) {
    std::cerr << "Error: Unable to configure COM port." << std::endl;
    Close();
    return;
  }

  // Reads return at once with what is buffered; writes have no total
  // time-out (Write bounds its own wait). Failures here are harmless.
  SerialTimeouts timeouts;
  timeouts.readIntervalTimeout = kSerialMaxTimeout;
  portHandle->SetQueueSizes(kQueueBytes, kQueueBytes);
  portHandle->SetTimeouts(timeouts);
}

CEmitterPort::~CEmitterPort() { Close(); }

void CEmitterPort::Write(const uint8_t* data, uint32_t length) {
  if (!portHandle || data == nullptr || length == 0) return;

  switch (portHandle->Write(data, length)) {
    case SerialWriteStart::kCompleted:
      return;
    case SerialWriteStart::kFailed:
      std::cerr << "WriteFile failed immediately\n";
      return;
    case SerialWriteStart::kPending:
      break;
  }
  // The device gives the write up on every outcome, so nothing of it outlives
  // this call.
  switch (portHandle->WaitPendingWrite(kWriteWaitMs)) {
    case SerialWriteEnd::kCompleted:
      return;
    case SerialWriteEnd::kTimedOut:
      std::cerr << "Write timed out\n";
      return;
    case SerialWriteEnd::kFailed:
      std::cerr << "GetOverlappedResult failed\n";
      return;
  }
}

bool CEmitterPort::IsOpen() const { return portHandle != nullptr; }

void CEmitterPort::Close() {
  if (!portHandle) return;
  portHandle->Close();
  portHandle.reset();
}

}  // namespace velmora
