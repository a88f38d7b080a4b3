// The Win32 serial backend on COM1, which the Windows test run maps to a
// pseudo-terminal: line settings as the line sees them, exclusive use, and
// an overlapped write given up at its time-out (serial_contract_real_test.cpp
// checks what every backend promises).
#include <chrono>
#include <thread>
#include <vector>

#include "platform/serial/serial.h"
#include "platform/text/text.h"
#include "support/com_port_win32.h"
// GoogleTest after the Windows headers.
#include <gtest/gtest.h>

namespace velmora {
namespace {

using test::ComLineSettings;
using test::MappedComPort;

constexpr uint32_t kLongWaitMs = 5000;
// Large enough to fill the pty while nothing reads it.
constexpr size_t kFloodBytes = 1 << 20;

std::string Com1Path() { return NarrowString(SerialDevicePath(MappedComPort::kName)); }

// The pty's settings once they match `want`, or the last ones seen.
ComLineSettings SettingsWhenApplied(const MappedComPort& port, const SerialLineSettings& want) {
  const char parity = want.parity == kOddParity ? 'o' : want.parity == kEvenParity ? 'e' : 'n';
  const int stopBits = want.stopBits == kTwoStopBits ? 2 : 1;
  ComLineSettings now;
  for (int i = 0; i < 100; ++i) {
    now = port.Settings();
    if (now.baudRate == want.baudRate && now.byteSize == want.byteSize && now.parity == parity &&
        now.stopBits == stopBits) {
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return now;
}

std::vector<uint8_t> Flood() {
  std::vector<uint8_t> data(kFloodBytes);
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 7);
  return data;
}

// The system's text of the failed open, as FormatMessageA gives it.
TEST(SerialWin32, ADeviceThatDoesNotOpenSaysWhyInTheSystemsWords) {
  for (const std::string& path :
       {std::string("\\\\.\\VelmoraNoSuchPort"), std::string("\\\\.\\")}) {
    SCOPED_TRACE(path);
    const std::string expected = test::SystemTextOfOpening(path);
    ASSERT_FALSE(expected.empty());
    std::string reason;
    EXPECT_EQ(CreateSerialDevice(path, &reason), nullptr);
    EXPECT_EQ(reason, expected);
  }
}

TEST(SerialWin32, PathIsTheDeviceNamespace) {
  EXPECT_EQ(SerialDevicePath(u"COM3"), u"\\\\.\\COM3");
  EXPECT_EQ(SerialDevicePath(u""), u"\\\\.\\");
}

TEST(SerialWin32, LineSettingsReachTheLine) {
  MappedComPort port;
  ASSERT_TRUE(port.IsReady());
  auto device = CreateSerialDevice(Com1Path());
  ASSERT_TRUE(device);

  // A pty keeps 8 data bits without parity whatever it is asked; the rate
  // and the stop bits reach it.
  const SerialLineSettings accepted[] = {
      {9600, 8, kNoParity, kTwoStopBits},
      {57600, 8, kNoParity, kOneStopBit},
      {115200, 8, kNoParity, kOneStopBit},
  };
  for (const SerialLineSettings& want : accepted) {
    ASSERT_TRUE(device->SetLineSettings(want)) << want.baudRate;
    SerialLineSettings read;
    ASSERT_TRUE(device->GetLineSettings(read));
    EXPECT_EQ(read.baudRate, want.baudRate);
    EXPECT_EQ(read.byteSize, want.byteSize);
    EXPECT_EQ(read.parity, want.parity);
    EXPECT_EQ(read.stopBits, want.stopBits);
    const ComLineSettings line = SettingsWhenApplied(port, want);
    EXPECT_EQ(line.baudRate, want.baudRate);
    EXPECT_EQ(line.stopBits, want.stopBits == kTwoStopBits ? 2 : 1);
  }
  // A byte size the driver does not know is refused and changes nothing.
  EXPECT_FALSE(device->SetLineSettings({115200, 9, kNoParity, kOneStopBit}));
  SerialLineSettings read;
  ASSERT_TRUE(device->GetLineSettings(read));
  EXPECT_EQ(read.byteSize, 8);
  EXPECT_TRUE(device->SetQueueSizes(64, 64));
  EXPECT_TRUE(device->SetTimeouts({kSerialMaxTimeout, 0, 0, 0, 0}));
}

TEST(SerialWin32, ReopensAfterClose) {
  MappedComPort port;
  ASSERT_TRUE(port.IsReady());
  // The open asks for exclusive use (no sharing). Windows' serial driver
  // then refuses a second opener; Wine does not enforce it on a pty, so only
  // the reopening after a close is checked here.
  auto first = CreateSerialDevice(Com1Path());
  ASSERT_TRUE(first);
  first->Close();
  auto second = CreateSerialDevice(Com1Path());
  ASSERT_TRUE(second);
  const uint8_t sync[] = {0x54, 0xED, 0x00, 0x41};
  EXPECT_EQ(second->Write(sync, 4), SerialWriteStart::kCompleted);
  EXPECT_EQ(port.Read(4, 2000), std::vector<uint8_t>(sync, sync + 4));
}

TEST(SerialWin32, TimedOutWriteIsGivenUpAndNothingOfItFollows) {
  MappedComPort port;
  ASSERT_TRUE(port.IsReady());
  auto device = CreateSerialDevice(Com1Path());
  ASSERT_TRUE(device);
  ASSERT_TRUE(device->SetLineSettings({115200, 8, kNoParity, kOneStopBit}));

  port.SetPaused(true);
  {
    // The data goes away right after the wait: the cancelled write must no
    // longer read it.
    std::vector<uint8_t> data = Flood();
    ASSERT_EQ(device->Write(data.data(), uint32_t(data.size())), SerialWriteStart::kPending);
    EXPECT_EQ(device->WaitPendingWrite(10), SerialWriteEnd::kTimedOut);
    std::fill(data.begin(), data.end(), 0xEE);
  }
  port.SetPaused(false);
  const size_t partial = port.Drain();
  EXPECT_LT(partial, kFloodBytes);

  const std::vector<uint8_t> packet{0x54, 0xED, 0x02, 0x0A, 0x4D};
  const SerialWriteStart start = device->Write(packet.data(), uint32_t(packet.size()));
  if (start == SerialWriteStart::kPending) {
    EXPECT_EQ(device->WaitPendingWrite(kLongWaitMs), SerialWriteEnd::kCompleted);
  } else {
    EXPECT_EQ(start, SerialWriteStart::kCompleted);
  }
  EXPECT_EQ(port.Read(packet.size() + 1, 300), packet);
}

}  // namespace
}  // namespace velmora
