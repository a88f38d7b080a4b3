// A pseudo-terminal pair for tests of serial code: the code under test opens
// the slave path as its serial device; the test reads what was sent from the
// master, inspects the slave's line settings, fills the line, or closes the
// master to unplug the device.
#pragma once

#include <termios.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace velmora::test {

class Pty {
 public:
  // Opens the master and the slave; fails the current test when it cannot
  // (then IsOpen is false). The pair keeps a slave descriptor of its own, so
  // the line stays up while the code under test opens and closes it.
  Pty();
  ~Pty();
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;

  bool IsOpen() const { return master >= 0 && slave >= 0; }
  const std::string& SlavePath() const { return slavePath; }
  // The slave path as a port name (UTF-16).
  std::u16string SlaveName() const;

  // Reads from the master until `count` bytes have arrived or `timeoutMs`
  // have passed; returns what arrived.
  std::vector<uint8_t> Read(size_t count, int timeoutMs);
  // Discards whatever is waiting at the master; returns how many bytes.
  size_t Drain();
  // The slave's current line settings; fails the current test when they
  // cannot be read.
  termios SlaveSettings() const;
  // Writes filler from the pair's own slave descriptor until the line takes
  // no more (the master is not read meanwhile); returns the bytes written.
  size_t Fill();
  // Closes the master: the slave is hung up, as an unplugged device.
  void CloseMaster();

 private:
  int master = -1;
  int slave = -1;
  std::string slavePath;
};

}  // namespace velmora::test
