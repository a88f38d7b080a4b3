// Serial device: a serial line opened for exclusive use, configured, and
// written without blocking the caller for longer than it asks.
//
// Threading:
// - A device object is used by one thread at a time: its owner serialises
//   every call (the emitter port's owner does so with emitterLock). The layer
//   has no lock of its own and starts no thread.
// - No call blocks for longer than the time-out it is given. Creating a device
//   never waits for a carrier, and Close never waits for unsent bytes.
// - CreateSerialDevice and SetSerialDeviceFactory may be called from any
//   thread; the factory hook is for test set-up. The layer's door
//   (serial.cpp, a LayerDoor of platform/layer_door.h) guards the hook with
//   its lock, and calls a test's factory and the backend outside it, on the
//   thread that called CreateSerialDevice.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace velmora {

// Parity and stop-bit codes of SerialLineSettings.
inline constexpr uint8_t kNoParity = 0;
inline constexpr uint8_t kOddParity = 1;
inline constexpr uint8_t kEvenParity = 2;
inline constexpr uint8_t kOneStopBit = 0;
inline constexpr uint8_t kTwoStopBits = 2;

// The line settings the system reads and changes. Every other setting of the
// line (flow control, handshake lines) stays as the driver has it.
struct SerialLineSettings {
  uint32_t baudRate = 0;  // bits per second; 0 when the driver reports a rate not listed here
  uint8_t byteSize = 0;   // data bits, 5 to 8
  uint8_t parity = kNoParity;
  uint8_t stopBits = kOneStopBit;
};

// "No time-out" / "return at once" marker for the read interval.
inline constexpr uint32_t kSerialMaxTimeout = 0xFFFFFFFFu;

// Time-outs of reads and writes, in milliseconds.
struct SerialTimeouts {
  uint32_t readIntervalTimeout = 0;
  uint32_t readTotalTimeoutMultiplier = 0;
  uint32_t readTotalTimeoutConstant = 0;
  uint32_t writeTotalTimeoutMultiplier = 0;
  uint32_t writeTotalTimeoutConstant = 0;
};

// How a write started.
enum class SerialWriteStart {
  kCompleted,  // every byte went out at once
  kPending,    // some bytes are still to go: end the write with WaitPendingWrite
  kFailed,     // the write failed at once; nothing more of it is sent
};

// How a pending write ended.
enum class SerialWriteEnd {
  kCompleted,  // the rest went out in time
  kTimedOut,   // the rest did not go out in time and was given up
  kFailed,     // sending the rest failed
};

class ISerialDevice {
 public:
  virtual ~ISerialDevice() = default;  // closes the device if it is still open

  // Reads the current line settings. False when they cannot be read.
  virtual bool GetLineSettings(SerialLineSettings& settings) = 0;
  // Applies the line settings. The line always carries bytes unchanged (no
  // translation of line ends, no special characters, no echo). False when the
  // driver refuses any of the four settings.
  virtual bool SetLineSettings(const SerialLineSettings& settings) = 0;
  // Sizes of the driver's input and output queues. The POSIX backend has no
  // equivalent (tty buffers are sized by the kernel): a no-op that succeeds.
  virtual bool SetQueueSizes(uint32_t inputBytes, uint32_t outputBytes) = 0;
  // Read and write time-outs. The POSIX backend has no equivalent: its reads
  // and writes never block (the device is non-blocking), which is what the
  // only time-outs the system uses ask for. A no-op that succeeds.
  virtual bool SetTimeouts(const SerialTimeouts& timeouts) = 0;

  // Starts sending `length` bytes from `data`. After kPending, `data` must
  // stay valid until WaitPendingWrite returns; after kCompleted or kFailed the
  // layer no longer looks at it. A new Write gives up any pending one.
  virtual SerialWriteStart Write(const uint8_t* data, uint32_t length) = 0;
  // Waits at most `timeoutMs` for a pending write to finish. Whatever it
  // returns, the write is over when it returns: nothing of it is sent later
  // and the layer keeps no reference to its data. Without a pending write it
  // returns kCompleted at once.
  virtual SerialWriteEnd WaitPendingWrite(uint32_t timeoutMs) = 0;

  // Closes the device; unsent bytes are discarded. Further calls fail quietly.
  virtual void Close() = 0;

  // The system's text for the last call on this device that failed ("Input/
  // output error", "The device does not recognize the command."), in the
  // narrow encoding; empty when nothing failed or the failure was not the
  // system's (a setting the line did not take, a time-out).
  virtual std::string FailureText() const { return std::string(); }
};

// The device path of a port name. POSIX: the name as given when it contains
// '/', else "/dev/" followed by the name (the empty name gives "/dev/", which
// names no serial device). Windows: "\\.\" followed by the name.
std::u16string SerialDevicePath(const std::u16string& portName);

// Opens the device at `path` (narrow, as SerialDevicePath gives after
// conversion) for exclusive reading and writing in non-blocking mode. None
// when the device is absent, is not a serial line, or is in use; `reason`,
// when given, then gets the system's text of why ("No such file or
// directory"; empty when a test's factory refused it).
std::unique_ptr<ISerialDevice> CreateSerialDevice(const std::string& path,
                                                  std::string* reason = nullptr);
using SerialDeviceFactory = std::function<std::unique_ptr<ISerialDevice>(const std::string& path)>;
// Tests only; an empty factory restores the real backend.
void SetSerialDeviceFactory(SerialDeviceFactory factory);

}  // namespace velmora
