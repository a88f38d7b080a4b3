// The byte packets sent to the glasses emitter: 0x54 0xED, a command byte, a
// value byte for commands 1 and 2, and the sum of the preceding bytes modulo
// 256.
#pragma once

#include <array>
#include <cstdint>

namespace velmora {

inline constexpr uint8_t kSyncCommand = 0, kTimeOffsetCommand = 1, kTransparentTimeCommand = 2;

// The synchronisation packet: 54 ED 00 41.
std::array<uint8_t, 4> SyncPacket();

// A command packet carrying the low 8 bits of `value` (two's complement, no
// range check): 54 ED command v checksum.
std::array<uint8_t, 5> CommandPacket(uint8_t command, int32_t value);

}  // namespace velmora
