#include "support/pty.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace velmora::test {

Pty::Pty() {
  master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
    ADD_FAILURE() << "cannot open a pty master: " << std::strerror(errno);
    return;
  }
  const char* name = ptsname(master);
  if (name == nullptr) {
    ADD_FAILURE() << "no slave name: " << std::strerror(errno);
    return;
  }
  slavePath = name;
  slave = open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (slave < 0) {
    ADD_FAILURE() << "cannot open " << slavePath << ": " << std::strerror(errno);
    return;
  }
  // The master is read with poll; keep reads from blocking past a time-out.
  fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
}

Pty::~Pty() {
  if (slave >= 0) close(slave);
  CloseMaster();
}

std::u16string Pty::SlaveName() const { return std::u16string(slavePath.begin(), slavePath.end()); }

std::vector<uint8_t> Pty::Read(size_t count, int timeoutMs) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  std::vector<uint8_t> bytes;
  while (master >= 0 && bytes.size() < count) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) break;
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, int(left)) <= 0) continue;
    uint8_t buffer[4096];
    const size_t want = std::min(sizeof buffer, count - bytes.size());
    const ssize_t n = read(master, buffer, want);
    if (n > 0) {
      bytes.insert(bytes.end(), buffer, buffer + n);
    } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
      break;
    }
  }
  return bytes;
}

size_t Pty::Drain() {
  // The kernel hands buffered bytes to the master in steps: the line is
  // empty once a short wait brings nothing more.
  size_t total = 0;
  uint8_t buffer[4096];
  pollfd p{master, POLLIN, 0};
  while (master >= 0 && poll(&p, 1, 50) > 0) {
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n > 0) {
      total += size_t(n);
    } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
      break;
    }
  }
  return total;
}

termios Pty::SlaveSettings() const {
  termios t{};
  if (tcgetattr(slave, &t) != 0) ADD_FAILURE() << "tcgetattr: " << std::strerror(errno);
  return t;
}

size_t Pty::Fill() {
  size_t total = 0;
  const std::vector<uint8_t> filler(4096, 'x');
  // Room frees up in small steps as the kernel moves bytes between buffers:
  // the line is full once a short wait shows no more room.
  for (int idle = 0; idle < 20;) {
    const ssize_t n = write(slave, filler.data(), filler.size());
    if (n > 0) {
      total += size_t(n);
      idle = 0;
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR) break;
    ++idle;
    pollfd p{slave, POLLOUT, 0};
    if (poll(&p, 1, 50) <= 0) break;
  }
  return total;
}

void Pty::CloseMaster() {
  if (master >= 0) close(master);
  master = -1;
}

}  // namespace velmora::test
