// The serial port to the glasses emitter. The port only sends; nothing is
// ever read from it.
//
// Threading: no lock of its own. The owner serialises every use (the control
// object does so with emitterLock); Write may come from the page-flip thread
// or a host thread, never from two at once.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/serial/serial.h"

namespace velmora {

class CEmitterPort {
 public:
  // Opens the port and applies 115200 baud, 8 data bits, no parity, one stop
  // bit. On failure the object is dead (writes do nothing), a message goes
  // to the standard error stream and Problem() says why. Throws
  // std::runtime_error with the conversion message when the name cannot be
  // converted.
  explicit CEmitterPort(const std::u16string& portName);
  ~CEmitterPort();  // closes if open
  CEmitterPort(const CEmitterPort&) = delete;
  CEmitterPort& operator=(const CEmitterPort&) = delete;

  // Sends `length` bytes from `data`, waiting at most 10 ms for them to go
  // out. Failures are reported on the standard error stream; a failed or
  // timed-out write is given up, never retried. False when the write failed
  // (the device refused it: unplugged, hung up); a time-out is no failure,
  // the line was only full. A failure sets Problem() to the port's loss.
  bool Write(const uint8_t* data, uint32_t length);
  bool IsOpen() const;
  void Close();

  // The port's trouble in one line, naming the port as given and with the
  // system's reason where it has one: "emitter port ttyUSB0 cannot be
  // opened: No such file or directory" after a failed open, "emitter port
  // ttyUSB0 lost: Input/output error" after a failed write (the latest one);
  // empty while nothing went wrong. Narrow text.
  const std::string& Problem() const { return problem; }

 private:
  // Sets Problem() to "emitter port NAME `what`", with the device's reason.
  void SetProblem(const char* what, const std::string& reason);

  std::string name;  // the port's name as given, narrow
  std::string problem;
  // The open device; none when the port is dead (open or configuration
  // failed, or closed).
  std::unique_ptr<ISerialDevice> portHandle;
};

}  // namespace velmora
