/*
 * Checks the emitter's packet bytes: SyncPacket must give one fixed packet, and CommandPacket is
 * run over a table of commands and values, extremes included.
 */
#include "emitter/emitter_packets.h"

#include <gtest/gtest.h>

#include <array>

namespace velmora {
namespace {

TEST(EmitterPackets, SyncPacketIsFixed) {
  EXPECT_EQ(SyncPacket(), (std::array<uint8_t, 4>{0x54, 0xED, 0x00, 0x41}));
}

TEST(EmitterPackets, CommandPacketCarriesLowByteAndChecksum) {
  struct Case {
    uint8_t command;
    int32_t value;
    std::array<uint8_t, 5> bytes;
  };
  // The last byte is the low byte of the sum of the others: for 20, 0x54 + 0xED + 0x01 + 0x14 =
  // 0x156, so 0x56. Values are cut, not clamped: 300 is 0x12C and sends 0x2C.
  const Case cases[] = {
      {kTimeOffsetCommand, 20, {0x54, 0xED, 0x01, 0x14, 0x56}},
      {kTimeOffsetCommand, 300, {0x54, 0xED, 0x01, 0x2C, 0x6E}},
      {kTimeOffsetCommand, -1, {0x54, 0xED, 0x01, 0xFF, 0x41}},
      {kTimeOffsetCommand, 10, {0x54, 0xED, 0x01, 0x0A, 0x4C}},
      {kTransparentTimeCommand, 50, {0x54, 0xED, 0x02, 0x32, 0x75}},
      {kTransparentTimeCommand, 255, {0x54, 0xED, 0x02, 0xFF, 0x42}},
      {kTransparentTimeCommand, 0, {0x54, 0xED, 0x02, 0x00, 0x43}},
      {kTransparentTimeCommand, INT32_MIN, {0x54, 0xED, 0x02, 0x00, 0x43}},
      {kTransparentTimeCommand, INT32_MAX, {0x54, 0xED, 0x02, 0xFF, 0x42}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CommandPacket(c.command, c.value), c.bytes)
        << "command " << int(c.command) << " value " << c.value;
  }
}

}  // namespace
}  // namespace velmora
