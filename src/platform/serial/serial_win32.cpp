// Win32 serial backend: the device opened with CreateFileA for exclusive,
// overlapped use, configured through its DCB, and written with one
// overlapped WriteFile per packet, each with an event of its own.
//
// A write still pending when its wait ends is cancelled, and the wait for the
// cancellation to finish comes before the write's record, event and data are
// let go: the system never completes a write into memory that is gone.
// Each failure keeps the system's text of its error code (FailureText).
#include <windows.h>

#include <cstring>
#include <memory>
#include <string>

#include "platform/serial/serial_backends.h"

namespace velmora {
namespace {

// One overlapped write: its record and the event the record carries.
struct PendingWrite {
  OVERLAPPED overlapped;
  DWORD written = 0;

  PendingWrite() {
    std::memset(&overlapped, 0, sizeof overlapped);
    // Manual reset, initially not signalled, unnamed.
    overlapped.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  }
  ~PendingWrite() {
    if (overlapped.hEvent) CloseHandle(overlapped.hEvent);
  }
  PendingWrite(const PendingWrite&) = delete;
  PendingWrite& operator=(const PendingWrite&) = delete;
};

// The system's text of an error code ("The system cannot find the file
// specified."), in the ANSI code page, without its line end.
std::string SystemText(DWORD error) {
  char* text = nullptr;
  const DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string message = length != 0 && text != nullptr ? std::string(text, length)
                                                       : "system error " + std::to_string(error);
  if (text != nullptr) LocalFree(text);
  while (!message.empty() &&
         (message.back() == '\n' || message.back() == '\r' || message.back() == ' ')) {
    message.pop_back();
  }
  return message;
}

SerialLineSettings SettingsOf(const DCB& dcb) {
  SerialLineSettings s;
  s.baudRate = dcb.BaudRate;
  s.byteSize = dcb.ByteSize;
  s.parity = dcb.Parity;
  s.stopBits = dcb.StopBits;
  return s;
}

class Win32SerialDevice : public ISerialDevice {
 public:
  explicit Win32SerialDevice(HANDLE handle) : handle(handle) {}
  ~Win32SerialDevice() override { Close(); }

  bool GetLineSettings(SerialLineSettings& settings) override {
    if (handle == INVALID_HANDLE_VALUE) return false;
    DCB dcb = ZeroedDcb();
    if (!GetCommState(handle, &dcb)) return Failed();
    settings = SettingsOf(dcb);
    return true;
  }

  bool SetLineSettings(const SerialLineSettings& settings) override {
    if (handle == INVALID_HANDLE_VALUE) return false;
    // Every other field stays as the driver reports it. A failed read leaves
    // the zeroed record with its length, which the four fields complete.
    DCB dcb = ZeroedDcb();
    GetCommState(handle, &dcb);
    dcb.BaudRate = settings.baudRate;
    dcb.ByteSize = settings.byteSize;
    dcb.Parity = settings.parity;
    dcb.StopBits = settings.stopBits;
    return SetCommState(handle, &dcb) != 0 || Failed();
  }

  bool SetQueueSizes(uint32_t inputBytes, uint32_t outputBytes) override {
    if (handle == INVALID_HANDLE_VALUE) return false;
    return SetupComm(handle, inputBytes, outputBytes) != 0;
  }

  bool SetTimeouts(const SerialTimeouts& timeouts) override {
    if (handle == INVALID_HANDLE_VALUE) return false;
    COMMTIMEOUTS t;
    t.ReadIntervalTimeout = timeouts.readIntervalTimeout;
    t.ReadTotalTimeoutMultiplier = timeouts.readTotalTimeoutMultiplier;
    t.ReadTotalTimeoutConstant = timeouts.readTotalTimeoutConstant;
    t.WriteTotalTimeoutMultiplier = timeouts.writeTotalTimeoutMultiplier;
    t.WriteTotalTimeoutConstant = timeouts.writeTotalTimeoutConstant;
    return SetCommTimeouts(handle, &t) != 0;
  }

  SerialWriteStart Write(const uint8_t* data, uint32_t length) override {
    GiveUpPending();
    if (handle == INVALID_HANDLE_VALUE) return SerialWriteStart::kFailed;
    auto write = std::make_unique<PendingWrite>();
    if (WriteFile(handle, data, length, &write->written, &write->overlapped)) {
      return SerialWriteStart::kCompleted;
    }
    if (GetLastError() != ERROR_IO_PENDING) {
      Failed();
      return SerialWriteStart::kFailed;
    }
    pending = std::move(write);
    return SerialWriteStart::kPending;
  }

  SerialWriteEnd WaitPendingWrite(uint32_t timeoutMs) override {
    if (!pending) return SerialWriteEnd::kCompleted;
    const DWORD wait = timeoutMs == kSerialMaxTimeout ? INFINITE : DWORD(timeoutMs);
    if (WaitForSingleObject(pending->overlapped.hEvent, wait) != WAIT_OBJECT_0) {
      GiveUpPending();
      return SerialWriteEnd::kTimedOut;
    }
    const BOOL finished =
        GetOverlappedResult(handle, &pending->overlapped, &pending->written, FALSE);
    if (!finished) Failed();
    pending.reset();
    return finished ? SerialWriteEnd::kCompleted : SerialWriteEnd::kFailed;
  }

  std::string FailureText() const override { return failure; }

  void Close() override {
    if (handle == INVALID_HANDLE_VALUE) return;
    GiveUpPending();
    // Unsent bytes are dropped, so closing never waits for a stalled line.
    PurgeComm(handle, PURGE_TXABORT | PURGE_TXCLEAR);
    CloseHandle(handle);
    handle = INVALID_HANDLE_VALUE;
  }

 private:
  static DCB ZeroedDcb() {
    DCB dcb;
    std::memset(&dcb, 0, sizeof dcb);
    dcb.DCBlength = sizeof dcb;
    return dcb;
  }

  // Keeps the text of the calling thread's last error; false, for the caller
  // to return.
  bool Failed() {
    failure = SystemText(GetLastError());
    return false;
  }

  // Cancels a pending write and waits until the system is done with it, so
  // that its record, event and data may go.
  void GiveUpPending() {
    if (!pending) return;
    if (CancelIoEx(handle, &pending->overlapped) || GetLastError() != ERROR_NOT_FOUND) {
      GetOverlappedResult(handle, &pending->overlapped, &pending->written, TRUE);
    }
    pending.reset();
  }

  HANDLE handle;
  // The system's text of the last failure (FailureText).
  std::string failure;
  // The write started last, while it may still be with the system.
  std::unique_ptr<PendingWrite> pending;
};

}  // namespace

std::unique_ptr<ISerialDevice> CreateWin32SerialDevice(const std::string& path,
                                                       std::string* reason) {
  // Exclusive (no sharing), existing device only, overlapped.
  HANDLE handle = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OVERLAPPED, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    *reason = SystemText(GetLastError());
    return nullptr;
  }
  return std::make_unique<Win32SerialDevice>(handle);
}

std::u16string SerialDevicePath(const std::u16string& portName) { return u"\\\\.\\" + portName; }

}  // namespace velmora
