// Packet builders for the emitter link.
#include "emitter/emitter_packets.h"

#include <cstddef>

namespace velmora {
namespace {

constexpr uint8_t kHeader0 = 0x54;
constexpr uint8_t kHeader1 = 0xED;

// Sum of every byte but the last, modulo 256.
template <std::size_t N>
uint8_t Checksum(const std::array<uint8_t, N>& packet) {
  uint32_t sum = 0;
  for (std::size_t i = 0; i + 1 < N; ++i) sum += packet[i];
  return uint8_t(sum & 0xFFu);
}

}  // namespace

std::array<uint8_t, 4> SyncPacket() {
  std::array<uint8_t, 4> packet{kHeader0, kHeader1, kSyncCommand, 0};
  packet[3] = Checksum(packet);
  return packet;
}

std::array<uint8_t, 5> CommandPacket(uint8_t command, int32_t value) {
  std::array<uint8_t, 5> packet{kHeader0, kHeader1, command, uint8_t(uint32_t(value) & 0xFFu), 0};
  packet[4] = Checksum(packet);
  return packet;
}

}  // namespace velmora
