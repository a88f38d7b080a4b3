// CEmitterPort on a real pseudo-terminal: line settings, byte transparency,
// exclusive use, an unplugged device and a line that takes no more bytes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <termios.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <numeric>
#include <system_error>
#include <vector>

#include "emitter/emitter_packets.h"
#include "emitter/emitter_port.h"
#include "support/pty.h"
#include "support/scratch_dir.h"

namespace velmora {
namespace {

using test::Pty;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;
using Clock = std::chrono::steady_clock;

// Longest wait for bytes that should arrive, and the wait that shows no
// further bytes follow.
constexpr int kReadMs = 2000;
constexpr int kNothingMoreMs = 300;

double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

TEST(EmitterPortPty, OpensWithRawLineAt115200_8N1) {
  // Declared before the port, so it is destroyed after it: the master side stays open for as long
  // as the port holds the slave.
  Pty pty;
  ASSERT_TRUE(pty.IsOpen());
  CaptureStderr();
  CEmitterPort port(pty.SlaveName());
  EXPECT_EQ(GetCapturedStderr(), "");
  ASSERT_TRUE(port.IsOpen());

  const termios t = pty.SlaveSettings();
  EXPECT_EQ(cfgetospeed(&t), B115200);
  // CSIZE masks a field of several bits, so the character size is compared as a value, where the
  // flags below are tested bit by bit.
  EXPECT_EQ(t.c_cflag & CSIZE, tcflag_t(CS8));
  EXPECT_FALSE(t.c_cflag & PARENB);
  EXPECT_FALSE(t.c_cflag & CSTOPB);
  EXPECT_FALSE(t.c_oflag & OPOST);
  // Line buffering, echo and signal characters belong to a terminal with a person at it; left on,
  // they would act on bytes that come in from the device.
  EXPECT_FALSE(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN));
  // IXON matters for sending too: with it set, an incoming 0x13 would stop the output until a 0x11
  // came.
  EXPECT_FALSE(t.c_iflag & (ICRNL | INLCR | IXON | ISTRIP));
}

TEST(EmitterPortPty, EveryByteValueArrivesUnchangedAndInOrder) {
  Pty pty;
  ASSERT_TRUE(pty.IsOpen());
  CEmitterPort port(pty.SlaveName());
  ASSERT_TRUE(port.IsOpen());

  // A time offset of 10 puts 0x0A on the line, which a cooked tty would send
  // as 0x0D 0x0A.
  const auto offset = CommandPacket(kTimeOffsetCommand, 10);
  const auto sync = SyncPacket();
  // The values 0 to 255 once each, so the control characters a terminal might act on (0x03, 0x0A,
  // 0x0D, 0x11, 0x13) are among them.
  std::vector<uint8_t> all(256);
  std::iota(all.begin(), all.end(), 0);

  CaptureStderr();
  port.Write(offset.data(), uint32_t(offset.size()));
  port.Write(sync.data(), uint32_t(sync.size()));
  port.Write(all.data(), uint32_t(all.size()));
  EXPECT_EQ(GetCapturedStderr(), "");

  std::vector<uint8_t> expected;
  for (uint8_t b : offset) expected.push_back(b);
  for (uint8_t b : sync) expected.push_back(b);
  for (uint8_t b : all) expected.push_back(b);
  // Asks for one byte more than was sent, so that an added byte, such as a 0x0D before the 0x0A,
  // shows as a difference instead of staying unread.
  EXPECT_EQ(pty.Read(expected.size() + 1, kNothingMoreMs), expected);
}

TEST(EmitterPortPty, DeviceThatCannotBeOpenedLeavesDeadPort) {
  const std::string file = test::ScratchDir() + "/plain-file";
  std::ofstream(file) << "x";
  const std::string fifo = test::ScratchDir() + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);

  // The empty name gives "/dev/", a directory; a plain file and a fifo are
  // no serial lines. Each says why in the system's words.
  const struct {
    std::u16string name;
    int error;
  } cases[] = {{u"velmora-no-such-port", ENOENT},
               {u"", EISDIR},
               {u"/no/such/dir/tty", ENOENT},
               {std::u16string(file.begin(), file.end()), ENOTTY},
               {std::u16string(fifo.begin(), fifo.end()), ENOTTY}};
  for (const auto& c : cases) {
    // Narrowing unit by unit is enough here, as the literal names are ASCII; the text is needed
    // for the messages and the search in Problem().
    const std::string name(c.name.begin(), c.name.end());
    CaptureStderr();
    CEmitterPort port(c.name);
    const auto sync = SyncPacket();
    // True although nothing was sent: a false result is kept for a device that refuses a write,
    // and this port never had one.
    EXPECT_TRUE(port.Write(sync.data(), uint32_t(sync.size()))) << "a dead port writes nothing";
    port.Write(sync.data(), uint32_t(sync.size()));
    // The capture spans the constructor and both writes, so this one line also shows that the
    // writes add no message of their own.
    EXPECT_EQ(GetCapturedStderr(), "Error: Unable to open COM port.\n") << name;
    EXPECT_FALSE(port.IsOpen());
    // Searching for an empty string would succeed in whatever text Problem() gives, so for the
    // empty name the two spaces it leaves between its neighbours are looked for.
    EXPECT_NE(port.Problem().find(name.empty() ? "port  " : name), std::string::npos)
        << port.Problem();
    EXPECT_NE(port.Problem().find(std::generic_category().message(c.error)), std::string::npos)
        << port.Problem();
  }
}

TEST(EmitterPortPty, SecondOpenerIsRefusedUntilFirstCloses) {
  Pty pty;
  ASSERT_TRUE(pty.IsOpen());
  // Held by pointer, but the object outlives the third opening below: it is Close(), not the
  // destructor, that has to give the line up.
  auto first = std::make_unique<CEmitterPort>(pty.SlaveName());
  ASSERT_TRUE(first->IsOpen());

  CaptureStderr();
  CEmitterPort second(pty.SlaveName());
  EXPECT_EQ(GetCapturedStderr(), "Error: Unable to open COM port.\n");
  EXPECT_FALSE(second.IsOpen());
  EXPECT_NE(second.Problem().find(std::generic_category().message(EBUSY)), std::string::npos)
      << second.Problem();

  // The refused opener changed nothing: the first still sends.
  const auto sync = SyncPacket();
  first->Write(sync.data(), uint32_t(sync.size()));
  EXPECT_EQ(pty.Read(sync.size(), kReadMs), std::vector<uint8_t>(sync.begin(), sync.end()));

  first->Close();
  CEmitterPort third(pty.SlaveName());
  EXPECT_TRUE(third.IsOpen());
}

TEST(EmitterPortPty, UnpluggedDeviceFailsEachWritePromptly) {
  Pty pty;
  ASSERT_TRUE(pty.IsOpen());
  CEmitterPort port(pty.SlaveName());
  ASSERT_TRUE(port.IsOpen());
  // With the master side gone, writes to the slave fail with EIO, which stands in for a device
  // pulled out while its port is open.
  pty.CloseMaster();

  const auto sync = SyncPacket();
  CaptureStderr();
  const auto start = Clock::now();
  EXPECT_FALSE(port.Write(sync.data(), uint32_t(sync.size())));
  EXPECT_FALSE(port.Write(sync.data(), uint32_t(sync.size())));
  const double elapsed = MsSince(start);
  EXPECT_EQ(GetCapturedStderr(), "WriteFile failed immediately\nWriteFile failed immediately\n");
  // One bound for both writes together: a port that waited or retried for long on a lost device
  // would hold up its caller each time.
  EXPECT_LT(elapsed, 500.0);
  // A failed write does not close the port. The loss is told by the result of Write() and by
  // Problem(), so IsOpen() alone does not show that the device still answers.
  EXPECT_TRUE(port.IsOpen());
  EXPECT_NE(port.Problem().find(pty.SlavePath()), std::string::npos) << port.Problem();
  EXPECT_NE(port.Problem().find(std::generic_category().message(EIO)), std::string::npos)
      << port.Problem();
}

TEST(EmitterPortPty, FullLineTimesOutAfterTenMilliseconds) {
  Pty pty;
  ASSERT_TRUE(pty.IsOpen());
  CEmitterPort port(pty.SlaveName());
  ASSERT_TRUE(port.IsOpen());
  // The line has to be full beforehand, otherwise the short packet would fit and the write would
  // complete with no time-out to measure.
  ASSERT_GT(pty.Fill(), 0u);

  const auto sync = SyncPacket();
  CaptureStderr();
  const auto start = Clock::now();
  port.Write(sync.data(), uint32_t(sync.size()));
  const double elapsed = MsSince(start);
  EXPECT_EQ(GetCapturedStderr(), "Write timed out\n");
  // Slightly under the 10 ms of the wait, to allow for timer rounding; the upper bound is wide so
  // that a busy machine does not fail the test.
  EXPECT_GE(elapsed, 9.5);
  EXPECT_LT(elapsed, 1000.0);

  // Once the line drains, the next packet goes out alone: the timed-out one
  // was given up.
  pty.Drain();
  CaptureStderr();
  const auto offset = CommandPacket(kTimeOffsetCommand, 20);
  port.Write(offset.data(), uint32_t(offset.size()));
  EXPECT_EQ(GetCapturedStderr(), "");
  // The extra byte asked for would catch a late rest of the sync packet behind this one, and the
  // comparison from the first byte on would catch it in front.
  EXPECT_EQ(pty.Read(offset.size() + 1, kNothingMoreMs),
            std::vector<uint8_t>(offset.begin(), offset.end()));
}

}  // namespace
}  // namespace velmora
