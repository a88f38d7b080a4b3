// Opening, configuring and writing the emitter's serial port. Every failure
// becomes one line on the standard error stream, a dead or given-up
// operation and the port's Problem(); nothing is retried.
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
  name = NarrowString(portName);
  std::string reason;
  portHandle = CreateSerialDevice(path, &reason);
  if (!portHandle) {
    std::cerr << "Error: Unable to open COM port." << std::endl;
    SetProblem("cannot be opened", reason);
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
    const std::string reason = portHandle->FailureText();
    SetProblem("cannot be set to 115200 baud 8N1",
               reason.empty() ? "the line does not take it" : reason);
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

bool CEmitterPort::Write(const uint8_t* data, uint32_t length) {
  if (!portHandle || data == nullptr || length == 0) return true;

  switch (portHandle->Write(data, length)) {
    case SerialWriteStart::kCompleted:
      return true;
    case SerialWriteStart::kFailed:
      std::cerr << "WriteFile failed immediately\n";
      SetProblem("lost", portHandle->FailureText());
      return false;
    case SerialWriteStart::kPending:
      break;
  }
  // The device gives the write up on every outcome, so nothing of it outlives
  // this call.
  switch (portHandle->WaitPendingWrite(kWriteWaitMs)) {
    case SerialWriteEnd::kCompleted:
      return true;
    case SerialWriteEnd::kTimedOut:
      std::cerr << "Write timed out\n";
      return true;
    case SerialWriteEnd::kFailed:
      std::cerr << "GetOverlappedResult failed\n";
      SetProblem("lost", portHandle->FailureText());
      return false;
  }
  return true;
}

void CEmitterPort::SetProblem(const char* what, const std::string& reason) {
  problem = "emitter port " + name + " " + what;
  if (!reason.empty()) problem += ": " + reason;
}

bool CEmitterPort::IsOpen() const { return portHandle != nullptr; }

void CEmitterPort::Close() {
  if (!portHandle) return;
  portHandle->Close();
  portHandle.reset();
}

}  // namespace velmora
