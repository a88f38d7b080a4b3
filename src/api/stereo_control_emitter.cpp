// The control object's side of the emitter link: choosing the port and
// sending the two glasses command packets, all under emitterLock.
#include "api/stereo_control.h"
#include "emitter/emitter_packets.h"
#include "emitter/emitter_port.h"

namespace velmora {

void CStereoControl::SetCOMPort(const std::u16string& portName) {
  std::lock_guard<std::mutex> lock(*emitterLock);
  if (portName == comPortName) return;
  // The old port is closed before the new one opens: ports are exclusive.
  if (emitter) {
    emitter->Close();
    emitter.reset();
  }
  // A conversion error leaves no port and the old name.
  emitter = std::make_unique<CEmitterPort>(portName);
  comPortName = portName;
}

namespace {

void SendCommand(CStereoControl& control, uint8_t command, int32_t value) {
  std::lock_guard<std::mutex> lock(*control.emitterLock);
  if (!control.emitter) return;
  const auto packet = CommandPacket(command, value);
  control.emitter->Write(packet.data(), uint32_t(packet.size()));
}

}  // namespace

void CStereoControl::SetGlassesTimeOffset(int32_t value) {
  SendCommand(*this, kTimeOffsetCommand, value);
}

void CStereoControl::SetTransparentTimePercent(int32_t value) {
  SendCommand(*this, kTransparentTimeCommand, value);
}

}  // namespace velmora
