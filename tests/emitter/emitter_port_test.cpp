// CEmitterPort over the fake serial backend: the path it opens, the settings
// it applies, and what each failure prints and says in Problem().
#include "emitter/emitter_port.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "emitter/emitter_packets.h"
#include "fakes/fake_serial.h"

namespace velmora {
namespace {

using test::FakeSerial;
using test::FakeWrite;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

// Five bytes, against the four of the packet sent after it in the outcome test, so a recorded
// write shows which of the two it was.
const std::vector<uint8_t> kPacket{0x54, 0xED, 0x01, 0x14, 0x56};

TEST(EmitterPort, OpensDevicePathOfName) {
  struct Case {
    std::u16string name;
    std::string path;
  };
#ifdef _WIN32
  // The device namespace, in the ANSI code page (1252 in the test runs).
  const Case cases[] = {
      {u"COM3", "\\\\.\\COM3"},
      {u"", "\\\\.\\"},
      {u"Port\u00fc", "\\\\.\\Port\xfc"},
  };
#else
  // A name without a slash gets "/dev/" in front; one with a slash is taken as it stands, even the
  // relative "serial/by-id/x". Text beyond ASCII becomes UTF-8: U+00FC gives the bytes 0xC3 0xBC.
  const Case cases[] = {
      {u"COM3", "/dev/COM3"},
      {u"ttyUSB0", "/dev/ttyUSB0"},
      {u"", "/dev/"},
      {u"/dev/pts/7", "/dev/pts/7"},
      {u"serial/by-id/x", "serial/by-id/x"},
      {u"Port\u00fc", "/dev/Port\xc3\xbc"},
  };
#endif
  for (const Case& c : cases) {
    // The port is handed no backend, so the fake must exist before the constructor opens the
    // device; declared first, it also outlives the port's closing.
    FakeSerial fake;
    CEmitterPort port(c.name);
    EXPECT_EQ(fake.OpenedPaths(), std::vector<std::string>{c.path});
    EXPECT_TRUE(port.IsOpen());
  }
}

TEST(EmitterPort, AppliesLineSettingsQueuesAndTimeouts) {
  // Whether the current settings can be read or not, the port must open silently and apply the
  // same values.
  for (bool readFails : {false, true}) {
    FakeSerial fake;
    // Each value differs from the one expected below, so a field carried over from the device
    // instead of being set would show.
    fake.SetReportedSettings({9600, 7, kOddParity, kTwoStopBits});
    fake.SetGetSettingsFails(readFails);
    CaptureStderr();
    CEmitterPort port(u"COM3");
    EXPECT_EQ(GetCapturedStderr(), "");
    ASSERT_TRUE(port.IsOpen());

    const auto applied = fake.AppliedSettings();
    ASSERT_EQ(applied.size(), 1u);
    EXPECT_EQ(applied[0].baudRate, 115200u);
    EXPECT_EQ(applied[0].byteSize, 8);
    EXPECT_EQ(applied[0].parity, kNoParity);
    EXPECT_EQ(applied[0].stopBits, kOneStopBit);
    EXPECT_EQ(fake.QueueSizes(), (std::vector<uint32_t>{64, 64}));
    const auto timeouts = fake.Timeouts();
    ASSERT_EQ(timeouts.size(), 1u);
    EXPECT_EQ(timeouts[0].readIntervalTimeout, kSerialMaxTimeout);
    EXPECT_EQ(timeouts[0].readTotalTimeoutMultiplier, 0u);
    EXPECT_EQ(timeouts[0].readTotalTimeoutConstant, 0u);
    // Zeros put no limit on a write in the driver's time-outs; the limit is the port's own wait of
    // 10 ms, checked with the write outcomes below.
    EXPECT_EQ(timeouts[0].writeTotalTimeoutMultiplier, 0u);
    EXPECT_EQ(timeouts[0].writeTotalTimeoutConstant, 0u);
  }
}

TEST(EmitterPort, FailedOpenOrConfigureLeavesDeadPort) {
  struct Case {
    bool openFails;
    bool configureFails;
    const char* message;
  };
  const Case cases[] = {
      {true, false, "Error: Unable to open COM port.\n"},
      {false, true, "Error: Unable to configure COM port.\n"},
  };
  for (const Case& c : cases) {
    FakeSerial fake;
    // The failures are set before the port is made, because opening and configuring both happen in
    // its constructor.
    fake.SetOpenFails(c.openFails);
    fake.SetConfigureFails(c.configureFails);
    fake.SetFailureText("The parameter is incorrect.");
    CaptureStderr();
    CEmitterPort port(u"COM3");
    EXPECT_EQ(GetCapturedStderr(), c.message);
    EXPECT_FALSE(port.IsOpen());
    // The port by its name; the configuration's failure with the system's
    // text (a refused open has none here: the fake's factory gives none).
    EXPECT_NE(port.Problem().find("COM3"), std::string::npos) << port.Problem();
    // Compares two truths: the system's text must be present when the configuration failed and
    // absent when the open did.
    EXPECT_EQ(port.Problem().find("The parameter is incorrect.") != std::string::npos,
              c.configureFails)
        << port.Problem();
    EXPECT_EQ(fake.OpenDevices(), 0);
    // The configure failure closed the device it had opened, and stopped
    // before queue sizes and time-outs.
    EXPECT_EQ(fake.Closes(), c.configureFails ? 1 : 0);
    EXPECT_TRUE(fake.QueueSizes().empty());

    // Later writes send and print nothing.
    CaptureStderr();
    port.Write(kPacket.data(), uint32_t(kPacket.size()));
    port.Write(kPacket.data(), uint32_t(kPacket.size()));
    EXPECT_EQ(GetCapturedStderr(), "");
    EXPECT_EQ(fake.WriteCalls(), 0);
  }
}

// Each outcome is followed by a second, ordinary packet, which shows both that the first is not
// repeated and that the port goes on trying after a failure.
TEST(EmitterPort, WriteOutcomesPrintTheirMessageAndAreNotRetried) {
  struct Case {
    FakeWrite outcome;
    const char* message;
    bool sent;
    bool waited;
    bool failed;  // the device refused it: the port is lost
  };
  const Case cases[] = {
      {FakeWrite::kCompletes, "", true, false, false},
      {FakeWrite::kCompletesLater, "", true, true, false},
      {FakeWrite::kFailsAtOnce, "WriteFile failed immediately\n", false, false, true},
      {FakeWrite::kTimesOut, "Write timed out\n", false, true, false},
      {FakeWrite::kCompletionFails, "GetOverlappedResult failed\n", false, true, true},
  };
  const std::vector<uint8_t> next{0x54, 0xED, 0x00, 0x41};
  for (const Case& c : cases) {
    FakeSerial fake;
    fake.SetFailureText("Input/output error");
    CEmitterPort port(u"COM3");
    ASSERT_TRUE(port.IsOpen());
    EXPECT_EQ(port.Problem(), "");
    // One outcome for the first write; the second write, with nothing queued for it, is expected
    // to complete.
    fake.QueueWrites({c.outcome});

    CaptureStderr();
    // A time-out still returns true: the packet is lost but the device is not, and false is left
    // for the two outcomes where the device itself failed.
    EXPECT_EQ(port.Write(kPacket.data(), uint32_t(kPacket.size())), !c.failed);
    EXPECT_EQ(GetCapturedStderr(), c.message);
    if (c.failed) {
      EXPECT_NE(port.Problem().find("COM3"), std::string::npos) << port.Problem();
      EXPECT_NE(port.Problem().find("Input/output error"), std::string::npos) << port.Problem();
    } else {
      EXPECT_EQ(port.Problem(), "") << "a full line is no failure";
    }
    // The port waits, for 10 ms, only when the write is still pending; one that completes or fails
    // at once must not reach the wait.
    EXPECT_EQ(fake.WaitTimeouts(), c.waited ? std::vector<uint32_t>{10} : std::vector<uint32_t>{});

    // The next packet goes out on its own: the first is never sent again.
    CaptureStderr();
    port.Write(next.data(), uint32_t(next.size()));
    EXPECT_EQ(GetCapturedStderr(), "");
    std::vector<std::vector<uint8_t>> expected;
    // A packet that failed or timed out is missing from the record, so for those outcomes the next
    // packet stands there alone.
    if (c.sent) expected.push_back(kPacket);
    expected.push_back(next);
    EXPECT_EQ(fake.Writes(), expected);
    // Counts attempts, failed ones too: one for each packet, where a retry would make it three.
    EXPECT_EQ(fake.WriteCalls(), 2);
  }
}

TEST(EmitterPort, NothingToSendTouchesNoDevice) {
  FakeSerial fake;
  CEmitterPort port(u"COM3");
  CaptureStderr();
  // A null pointer with a length and a valid pointer with length zero are both turned away before
  // the device, without a message.
  port.Write(nullptr, 5);
  port.Write(kPacket.data(), 0);
  EXPECT_EQ(GetCapturedStderr(), "");
  EXPECT_EQ(fake.WriteCalls(), 0);
}

TEST(EmitterPort, ClosesOnceAndThenWritesNothing) {
  FakeSerial fake;
  {
    CEmitterPort port(u"COM3");
    EXPECT_EQ(fake.OpenDevices(), 1);
    port.Close();
    EXPECT_FALSE(port.IsOpen());
    EXPECT_EQ(fake.Closes(), 1);
    // A second Close(), and the destructor at the end of this block, must not close the device
    // again; the count stays at 1 after both.
    port.Close();
    port.Write(kPacket.data(), uint32_t(kPacket.size()));
    EXPECT_EQ(fake.WriteCalls(), 0);
  }
  EXPECT_EQ(fake.Closes(), 1);

  { CEmitterPort port(u"COM3"); }
  // One close from the explicit call above and one from the destructor of the port just made,
  // which was never closed by hand.
  EXPECT_EQ(fake.Closes(), 2);
  EXPECT_EQ(fake.OpenDevices(), 0);
}

TEST(EmitterPort, UnconvertibleNameThrowsAndOpensNothing) {
#ifdef _WIN32
  GTEST_SKIP() << "the ANSI code page sizes every text (an unpaired surrogate becomes '?')";
#endif
  FakeSerial fake;
  CaptureStderr();
  try {
    // 0xD800 is the first half of a surrogate pair with no second half, so the name has no UTF-8
    // form. The constructor throws, and no port comes to exist.
    CEmitterPort port(std::u16string{u'C', u'O', u'M', char16_t(0xD800)});
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Failed to calculate buffer size for conversion.");
  }
  EXPECT_EQ(GetCapturedStderr(), "");
  // The name is converted before the device is opened, so the exception leaves nothing behind to
  // close.
  EXPECT_TRUE(fake.OpenedPaths().empty());
}

}  // namespace
}  // namespace velmora
