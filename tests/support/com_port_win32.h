// COM1 in the Windows test run: Wine maps it to a pseudo-terminal whose
// master scripts/com-pty holds. That helper appends every byte sent on COM1
// to a file, keeps the line settings in another, and stops reading while a
// third exists, so a test sees from Windows what went out on the line.
//
// Before a test opens COM1 it checks that Wine's registry maps COM1 to the
// helper's pty (VELMORA_COM1_PTY), so that no test reaches a real serial
// device of the machine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace velmora::test {

struct ComLineSettings {
  uint32_t baudRate = 0;
  int byteSize = 0;
  char parity = '?';  // 'n', 'o' or 'e'
  int stopBits = 0;
};

class MappedComPort {
 public:
  // Checks the mapping; fails the current test when it is not in place (then
  // IsReady is false and COM1 must not be opened).
  MappedComPort();

  bool IsReady() const { return ready; }
  // The port name to open: COM1.
  static constexpr const char16_t* kName = u"COM1";

  // Waits until `count` bytes beyond those already seen have arrived, or
  // `timeoutMs` have passed; returns the new bytes.
  std::vector<uint8_t> Read(size_t count, int timeoutMs);
  // Skips whatever has arrived so far (waiting briefly for the line to go
  // quiet); returns how many bytes.
  size_t Drain();
  // The line settings the pty has now.
  ComLineSettings Settings() const;
  // While paused the helper reads nothing, so the line fills up.
  void SetPaused(bool paused);

 private:
  std::string folder;  // the helper's folder, as a Windows path
  size_t seen = 0;     // bytes of the received file already handed out
  bool ready = false;
};

// What the system says when the serial device `path` ("\\.\NAME") cannot be
// opened: the text of the error CreateFileA gives, as FormatMessageA words
// it, without its line end; empty when the device opens.
std::string SystemTextOfOpening(const std::string& path);

}  // namespace velmora::test
