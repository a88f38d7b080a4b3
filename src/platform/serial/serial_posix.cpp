// POSIX serial backend: a tty opened non-blocking and exclusively, set to raw
// mode, written with write() and, for what does not go out at once, a bounded
// wait for room in the output buffer.
//
// A write that runs out of time is simply given up: write() has copied what
// it accepted into the kernel, the rest stays in the caller's buffer and is
// dropped, so nothing the caller owns is touched after WaitPendingWrite
// returns. Only tty devices stay open (the exclusivity ioctl refuses anything
// else), and writing a tty never raises SIGPIPE. Each failure keeps the
// system's text of its errno (FailureText).
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <ctime>
#include <string>
#include <system_error>

#include "platform/serial/serial_backends.h"

namespace velmora {
namespace {

struct BaudCode {
  uint32_t rate;
  speed_t code;
};

constexpr BaudCode kBaudCodes[] = {
    {110, B110},       {300, B300},       {600, B600},       {1200, B1200},     {2400, B2400},
    {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},   {57600, B57600},
    {115200, B115200}, {230400, B230400}, {460800, B460800}, {921600, B921600},
};

bool BaudToCode(uint32_t rate, speed_t& code) {
  for (const BaudCode& b : kBaudCodes) {
    if (b.rate == rate) {
      code = b.code;
      return true;
    }
  }
  return false;
}

uint32_t CodeToBaud(speed_t code) {
  for (const BaudCode& b : kBaudCodes) {
    if (b.code == code) return b.rate;
  }
  return 0;
}

bool ByteSizeToFlag(uint8_t byteSize, tcflag_t& flag) {
  switch (byteSize) {
    case 5:
      flag = CS5;
      return true;
    case 6:
      flag = CS6;
      return true;
    case 7:
      flag = CS7;
      return true;
    case 8:
      flag = CS8;
      return true;
    default:
      return false;
  }
}

uint8_t FlagToByteSize(tcflag_t cflag) {
  switch (cflag & CSIZE) {
    case CS5:
      return 5;
    case CS6:
      return 6;
    case CS7:
      return 7;
    default:
      return 8;
  }
}

// The line settings a termios record holds.
SerialLineSettings SettingsOf(const termios& t) {
  SerialLineSettings s;
  s.baudRate = CodeToBaud(cfgetospeed(&t));
  s.byteSize = FlagToByteSize(t.c_cflag);
  s.parity = !(t.c_cflag & PARENB) ? kNoParity : (t.c_cflag & PARODD) ? kOddParity : kEvenParity;
  s.stopBits = (t.c_cflag & CSTOPB) ? kTwoStopBits : kOneStopBit;
  return s;
}

bool SameSettings(const SerialLineSettings& a, const SerialLineSettings& b) {
  return a.baudRate == b.baudRate && a.byteSize == b.byteSize && a.parity == b.parity &&
         a.stopBits == b.stopBits;
}

// The system's text of an errno value ("Input/output error").
std::string ErrnoText(int error) { return std::generic_category().message(error); }

timespec ToTimespec(std::chrono::nanoseconds d) {
  timespec ts;
  ts.tv_sec = time_t(d.count() / 1000000000);
  ts.tv_nsec = long(d.count() % 1000000000);
  return ts;
}

class PosixSerialDevice : public ISerialDevice {
 public:
  explicit PosixSerialDevice(int fd) : fd(fd) {}
  ~PosixSerialDevice() override { Close(); }

  bool GetLineSettings(SerialLineSettings& settings) override {
    termios t{};
    if (fd < 0) return Failed(EBADF);
    if (tcgetattr(fd, &t) != 0) return Failed(errno);
    settings = SettingsOf(t);
    return true;
  }

  bool SetLineSettings(const SerialLineSettings& settings) override {
    if (fd < 0) return Failed(EBADF);
    failure.clear();  // a setting the line does not take is no system error
    speed_t speed = 0;
    tcflag_t size = 0;
    if (!BaudToCode(settings.baudRate, speed) || !ByteSizeToFlag(settings.byteSize, size))
      return false;
    if (settings.parity > kEvenParity) return false;
    if (settings.stopBits != kOneStopBit && settings.stopBits != kTwoStopBits) return false;

    termios t{};
    tcgetattr(fd, &t);
    // Raw: any byte value can appear in a packet, so no output processing
    // (a 0x0A must not become 0x0D 0x0A) and no input processing.
    cfmakeraw(&t);
    t.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB);
    t.c_cflag |= size;
    if (settings.parity != kNoParity) t.c_cflag |= PARENB;
    if (settings.parity == kOddParity) t.c_cflag |= PARODD;
    if (settings.stopBits == kTwoStopBits) t.c_cflag |= CSTOPB;
    if (cfsetospeed(&t, speed) != 0 || cfsetispeed(&t, speed) != 0) return Failed(errno);
    if (tcsetattr(fd, TCSANOW, &t) != 0) return Failed(errno);

    // tcsetattr succeeds when any part was applied: check the line took all.
    termios applied{};
    if (tcgetattr(fd, &applied) != 0) return Failed(errno);
    return SameSettings(SettingsOf(applied), settings);
  }

  bool SetQueueSizes(uint32_t, uint32_t) override { return fd >= 0; }
  bool SetTimeouts(const SerialTimeouts&) override { return fd >= 0; }

  SerialWriteStart Write(const uint8_t* data, uint32_t length) override {
    pendingData = nullptr;
    pendingLength = 0;
    if (fd < 0) {
      Failed(EBADF);
      return SerialWriteStart::kFailed;
    }
    ssize_t n = 0;
    do {
      n = ::write(fd, data, length);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
      if (errno != EAGAIN && errno != EWOULDBLOCK) {
        Failed(errno);
        return SerialWriteStart::kFailed;
      }
      n = 0;
    }
    if (size_t(n) >= length) return SerialWriteStart::kCompleted;
    pendingData = data + n;
    pendingLength = length - uint32_t(n);
    return SerialWriteStart::kPending;
  }

  SerialWriteEnd WaitPendingWrite(uint32_t timeoutMs) override {
    const SerialWriteEnd end = SendPending(timeoutMs);
    // Whatever is left is given up.
    pendingData = nullptr;
    pendingLength = 0;
    return end;
  }

  std::string FailureText() const override { return failure; }

  void Close() override {
    if (fd < 0) return;
    pendingData = nullptr;
    pendingLength = 0;
    // Let the next opener in, and drop unsent bytes so that close() does not
    // wait for a line held up by flow control. The lock goes with the fd.
    ioctl(fd, TIOCNXCL);
    tcflush(fd, TCOFLUSH);
    ::close(fd);
    fd = -1;
  }

 private:
  // Keeps the text of a failure's errno; false, for the caller to return.
  bool Failed(int error) {
    failure = ErrnoText(error);
    return false;
  }

  // Sends the rest of the pending write while room appears in the output
  // buffer, until it is all out or the time is up.
  SerialWriteEnd SendPending(uint32_t timeoutMs) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (pendingLength > 0) {
      if (fd < 0) {
        Failed(EBADF);
        return SerialWriteEnd::kFailed;
      }
      const auto left = deadline - Clock::now();
      if (left <= Clock::duration::zero()) return SerialWriteEnd::kTimedOut;
      pollfd p{fd, POLLOUT, 0};
      const timespec wait = ToTimespec(std::chrono::duration_cast<std::chrono::nanoseconds>(left));
      const int ready = ppoll(&p, 1, &wait, nullptr);
      if (ready < 0) {
        if (errno == EINTR) continue;
        Failed(errno);
        return SerialWriteEnd::kFailed;
      }
      if (ready == 0) continue;  // the deadline check above ends the wait
      if (p.revents & POLLNVAL) {
        Failed(EBADF);
        return SerialWriteEnd::kFailed;
      }

      const ssize_t n = ::write(fd, pendingData, pendingLength);
      if (n < 0) {
        if (errno == EINTR) continue;
        // A line in error or hung up will not take the rest.
        if ((errno == EAGAIN || errno == EWOULDBLOCK) && !(p.revents & (POLLERR | POLLHUP)))
          continue;
        // A hung-up line that still answers "try again" has gone all the same.
        Failed(errno == EAGAIN || errno == EWOULDBLOCK ? EIO : errno);
        return SerialWriteEnd::kFailed;
      }
      pendingData += n;
      pendingLength -= uint32_t(n);
    }
    return SerialWriteEnd::kCompleted;
  }

  int fd;
  // The system's text of the last failure (FailureText).
  std::string failure;
  // The part of the current write still to go (points into the caller's
  // buffer); none outside a pending write.
  const uint8_t* pendingData = nullptr;
  uint32_t pendingLength = 0;
};

}  // namespace

std::unique_ptr<ISerialDevice> CreatePosixSerialDevice(const std::string& path,
                                                       std::string* reason) {
  int fd = -1;
  do {
    fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    *reason = ErrnoText(errno);
    return nullptr;
  }
  // Exclusive use: the lock refuses a second opener even where TIOCEXCL does
  // not (root); TIOCEXCL then refuses further opens, and refuses non-ttys.
  // The lock comes first so that a refused opener changes nothing on a line
  // that someone else holds.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0 || ioctl(fd, TIOCEXCL) != 0) {
    // A line that another opener holds says so, rather than "try again".
    *reason = ErrnoText(errno == EWOULDBLOCK ? EBUSY : errno);
    ::close(fd);
    return nullptr;
  }
  return std::make_unique<PosixSerialDevice>(fd);
}

std::u16string SerialDevicePath(const std::u16string& portName) {
  if (portName.find(u'/') != std::u16string::npos) return portName;
  return u"/dev/" + portName;
}

}  // namespace velmora
