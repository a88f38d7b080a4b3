// The POSIX serial backend on a real pseudo-terminal: line settings, a
// pending write on an unplugged device, and the system's words for why a
// device does not open or a write fails (serial_contract_real_test.cpp
// checks what every backend promises).
#include <gtest/gtest.h>
#include <termios.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <system_error>
#include <vector>

#include "platform/serial/serial.h"
#include "support/pty.h"

namespace velmora {
namespace {

using test::Pty;
using Clock = std::chrono::steady_clock;

// Generous bound for a wait that must not run to its full time-out.
constexpr uint32_t kLongWaitMs = 5000;

TEST(SerialPosix, LineSettingsAreAppliedOrRefused) {
  Pty pty;
  ASSERT_TRUE(pty.IsOpen());
  auto device = CreateSerialDevice(pty.SlavePath());
  ASSERT_TRUE(device);

  struct Case {
    SerialLineSettings settings;
    bool accepted;
  };
  const Case cases[] = {
      // A pty keeps 8 data bits without parity whatever it is asked.
      {{115200, 8, kNoParity, kOneStopBit}, true},
      {{9600, 8, kNoParity, kTwoStopBits}, true},
      {{57600, 8, kNoParity, kOneStopBit}, true},
      {{12345, 8, kNoParity, kOneStopBit}, false},  // no such rate
      {{115200, 9, kNoParity, kOneStopBit}, false},
      {{115200, 8, 3, kOneStopBit}, false},  // mark parity
      {{115200, 8, kNoParity, 1}, false},    // one and a half stop bits
  };
  for (const Case& c : cases) {
    const SerialLineSettings& want = c.settings;
    SerialLineSettings before;
    ASSERT_TRUE(device->GetLineSettings(before));
    EXPECT_EQ(device->SetLineSettings(want), c.accepted) << want.baudRate;

    SerialLineSettings now;
    ASSERT_TRUE(device->GetLineSettings(now));
    const SerialLineSettings& expected = c.accepted ? want : before;
    EXPECT_EQ(now.baudRate, expected.baudRate);
    EXPECT_EQ(now.byteSize, expected.byteSize);
    EXPECT_EQ(now.parity, expected.parity);
    EXPECT_EQ(now.stopBits, expected.stopBits);
  }
  const termios t = pty.SlaveSettings();
  EXPECT_EQ(cfgetospeed(&t), B57600);
  EXPECT_FALSE(t.c_cflag & CSTOPB);
}

TEST(SerialPosix, PendingWriteFailsWhenDeviceIsUnplugged) {
  Pty pty;
  ASSERT_TRUE(pty.IsOpen());
  auto device = CreateSerialDevice(pty.SlavePath());
  ASSERT_TRUE(device);
  ASSERT_GT(pty.Fill(), 0u);

  const std::vector<uint8_t> packet{0x54, 0xED, 0x00, 0x41};
  ASSERT_EQ(device->Write(packet.data(), uint32_t(packet.size())), SerialWriteStart::kPending);
  pty.CloseMaster();

  const auto start = Clock::now();
  EXPECT_EQ(device->WaitPendingWrite(kLongWaitMs), SerialWriteEnd::kFailed);
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(kLongWaitMs / 2));
  EXPECT_EQ(device->Write(packet.data(), uint32_t(packet.size())), SerialWriteStart::kFailed);
  EXPECT_EQ(device->FailureText(), std::generic_category().message(EIO));
}

TEST(SerialPosix, ADeviceThatDoesNotOpenSaysWhyInTheSystemsWords) {
  Pty pty;
  ASSERT_TRUE(pty.IsOpen());
  auto held = CreateSerialDevice(pty.SlavePath());
  ASSERT_TRUE(held);
  const struct {
    std::string path;
    int error;
  } cases[] = {{"/nonexistent/ttyVELMORA", ENOENT},
               {"/dev/null", ENOTTY},      // opens, but is no serial line
               {pty.SlavePath(), EBUSY}};  // held by the device above
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    std::string reason = "unset";
    EXPECT_EQ(CreateSerialDevice(c.path, &reason), nullptr);
    EXPECT_EQ(reason, std::generic_category().message(c.error));
  }
  std::string reason = "unset";
  held.reset();
  EXPECT_NE(CreateSerialDevice(pty.SlavePath(), &reason), nullptr);
  EXPECT_EQ(reason, "") << "a device that opens has no reason";
}

}  // namespace
}  // namespace velmora
