// The control object's side of the emitter link: choosing the port and
// sending the two glasses command packets, all under emitterLock. A port
// that cannot be opened, and the first failed write of one that opened,
// are recorded as the handle's last error with the port's own words.
#include "api/stereo_control.h"
#include "emitter/emitter_packets.h"
#include "emitter/emitter_port.h"
#include "platform/text/text.h"

namespace velmora {

void CStereoControl::SetCOMPort(const std::u16string& portName) {
  const bool invalid = HasUnpairedSurrogate(portName);
  const auto recordInvalid = [this] {
    RecordError(ErrorKind::kInvalidText,
                "the port's name is not UTF-16 text: it holds an unpaired surrogate");
  };
  std::lock_guard<std::mutex> lock(*emitterLock);
  if (portName == comPortName) return;
  // The old port is closed before the new one opens: ports are exclusive.
  if (emitter) {
    emitter->Close();
    emitter.reset();
  }
  emitterProblemRecorded = false;
  // A conversion error leaves no port and the old name.
  try {
    emitter = std::make_unique<CEmitterPort>(portName);
  } catch (...) {
    if (invalid) recordInvalid();
    throw;
  }
  comPortName = portName;
  if (invalid) {
    recordInvalid();
  } else if (!emitter->IsOpen()) {
    RecordEmitterProblem();
  }
}

// Under emitterLock, on a port that failed: once per port.
void CStereoControl::RecordEmitterProblem() {
  if (emitterProblemRecorded || !emitter) return;
  emitterProblemRecorded = true;
  RecordError(ErrorKind::kEmitterPort, emitter->Problem());
}

namespace {

void SendCommand(CStereoControl& control, uint8_t command, int32_t value) {
  std::lock_guard<std::mutex> lock(*control.emitterLock);
  if (!control.emitter) return;
  const auto packet = CommandPacket(command, value);
  if (!control.emitter->Write(packet.data(), uint32_t(packet.size()))) {
    control.RecordEmitterProblem();
  }
}

}  // namespace

void CStereoControl::SetGlassesTimeOffset(int32_t value) {
  SendCommand(*this, kTimeOffsetCommand, value);
}

void CStereoControl::SetTransparentTimePercent(int32_t value) {
  SendCommand(*this, kTransparentTimeCommand, value);
}

}  // namespace velmora
