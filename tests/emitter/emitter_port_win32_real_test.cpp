// CEmitterPort on COM1, which the Windows test run maps to a pseudo-terminal:
// line settings, byte transparency, names that open nothing and a line that
// takes no more bytes. (Wine does not refuse a second opener of a pty, so
// exclusive use is left to Windows' serial driver and not checked here.)
#include <windows.h>

#include <chrono>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "emitter/emitter_packets.h"
#include "emitter/emitter_port.h"
#include "support/com_port_win32.h"
// GoogleTest after the Windows headers.
#include <gtest/gtest.h>

namespace velmora {
namespace {

using test::MappedComPort;
using test::SystemTextOfOpening;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;
using Clock = std::chrono::steady_clock;

constexpr int kReadMs = 2000;
constexpr int kNothingMoreMs = 300;

double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

TEST(EmitterPortCom1, OpensAt115200_8N1) {
  MappedComPort line;
  ASSERT_TRUE(line.IsReady());
  CaptureStderr();
  CEmitterPort port(MappedComPort::kName);
  EXPECT_EQ(GetCapturedStderr(), "");
  ASSERT_TRUE(port.IsOpen());

  test::ComLineSettings settings;
  for (int i = 0; i < 100 && settings.baudRate != 115200; ++i) {
    settings = line.Settings();
    if (settings.baudRate != 115200) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(settings.baudRate, 115200u);
  EXPECT_EQ(settings.byteSize, 8);
  EXPECT_EQ(settings.parity, 'n');
  EXPECT_EQ(settings.stopBits, 1);
}

TEST(EmitterPortCom1, EveryByteValueArrivesUnchangedAndInOrder) {
  MappedComPort line;
  ASSERT_TRUE(line.IsReady());
  CEmitterPort port(MappedComPort::kName);
  ASSERT_TRUE(port.IsOpen());

  // A time offset of 10 puts 0x0A on the line, which a cooked tty would send
  // as 0x0D 0x0A.
  const auto offset = CommandPacket(kTimeOffsetCommand, 10);
  const auto percent = CommandPacket(kTransparentTimeCommand, 255);
  const auto sync = SyncPacket();
  std::vector<uint8_t> all(256);
  std::iota(all.begin(), all.end(), 0);

  CaptureStderr();
  port.Write(offset.data(), uint32_t(offset.size()));
  port.Write(percent.data(), uint32_t(percent.size()));
  port.Write(sync.data(), uint32_t(sync.size()));
  port.Write(all.data(), uint32_t(all.size()));
  EXPECT_EQ(GetCapturedStderr(), "");

  std::vector<uint8_t> expected{0x54, 0xED, 0x01, 0x0A, 0x4C, 0x54, 0xED,
                                0x02, 0xFF, 0x42, 0x54, 0xED, 0x00, 0x41};
  expected.insert(expected.end(), all.begin(), all.end());
  EXPECT_EQ(line.Read(expected.size() + 1, kNothingMoreMs), expected);
}

TEST(EmitterPortCom1, NamesThatOpenNoSerialLineLeaveDeadPort) {
  struct Case {
    std::u16string name;
    const char* message;
  };
  // Only names that cannot reach a serial device: Wine maps other COM names
  // to the machine's own serial lines.
  const Case cases[] = {
      {u"VelmoraNoSuchPort", "Error: Unable to open COM port.\n"},
      {u"", "Error: Unable to open COM port.\n"},          // "\\.\" names no device
      {u"NUL", "Error: Unable to configure COM port.\n"},  // opens, but is no line
  };
  for (const Case& c : cases) {
    const std::string name(c.name.begin(), c.name.end());
    const std::string reason = SystemTextOfOpening("\\\\.\\" + name);
    CaptureStderr();
    CEmitterPort port(c.name);
    const auto sync = SyncPacket();
    port.Write(sync.data(), uint32_t(sync.size()));
    port.Write(sync.data(), uint32_t(sync.size()));
    EXPECT_EQ(GetCapturedStderr(), c.message) << name;
    EXPECT_FALSE(port.IsOpen());
    // The port by its name, with the system's text of the failed open (NUL
    // opens: its configuration's failure has a text of its own).
    EXPECT_NE(port.Problem().find(name), std::string::npos) << port.Problem();
    if (!reason.empty()) {
      EXPECT_NE(port.Problem().find(reason), std::string::npos) << port.Problem();
    } else {
      EXPECT_GT(port.Problem().size(), name.size() + 20) << port.Problem();
    }
  }
}

TEST(EmitterPortCom1, FullLineTimesOutAfterTenMilliseconds) {
  MappedComPort line;
  ASSERT_TRUE(line.IsReady());
  CEmitterPort port(MappedComPort::kName);
  ASSERT_TRUE(port.IsOpen());

  // Nothing reads the line: writes go out until it is full, then one waits
  // its 10 ms and is given up.
  line.SetPaused(true);
  std::vector<uint8_t> block(4096, 0x55);
  std::string messages;
  double elapsed = 0;
  for (int i = 0; i < 1024 && messages.empty(); ++i) {
    CaptureStderr();
    const auto start = Clock::now();
    port.Write(block.data(), uint32_t(block.size()));
    elapsed = MsSince(start);
    messages = GetCapturedStderr();
  }
  EXPECT_EQ(messages, "Write timed out\n");
  EXPECT_GE(elapsed, 9.5);
  EXPECT_LT(elapsed, 1000.0);

  // Once the line drains, the next packet goes out alone: the timed-out one
  // was given up.
  line.SetPaused(false);
  line.Drain();
  CaptureStderr();
  const auto offset = CommandPacket(kTimeOffsetCommand, 20);
  port.Write(offset.data(), uint32_t(offset.size()));
  EXPECT_EQ(GetCapturedStderr(), "");
  EXPECT_EQ(line.Read(offset.size() + 1, kNothingMoreMs),
            std::vector<uint8_t>(offset.begin(), offset.end()));
}

}  // namespace
}  // namespace velmora
