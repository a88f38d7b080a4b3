// Fake serial backend: records every open (its path), the settings applied
// and the bytes written, and can be told to fail an open, a configuration or
// any single write, a failing device call giving the system text it is told.
// Installed as the serial device factory for its lifetime.
//
// Threading: every member may be called from any thread; devices it hands
// out may be written on another thread while the test reads the records.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/serial/serial.h"

namespace velmora::test {

// What the next write does.
enum class FakeWrite {
  kCompletes,        // goes out at once
  kCompletesLater,   // pending, then goes out within the wait
  kFailsAtOnce,      // fails at once
  kTimesOut,         // pending, and still pending when the wait ends
  kCompletionFails,  // pending, then fails
};

class FakeSerial {
 public:
  FakeSerial();
  ~FakeSerial();  // restores the real backend
  FakeSerial(const FakeSerial&) = delete;
  FakeSerial& operator=(const FakeSerial&) = delete;

  // Script.
  void SetOpenFails(bool fails);
  void SetConfigureFails(bool fails);
  void SetGetSettingsFails(bool fails);
  // The settings a device reports before any are applied.
  void SetReportedSettings(const SerialLineSettings& settings);
  // Outcomes of the next writes, in order; once used up, writes complete.
  void QueueWrites(std::initializer_list<FakeWrite> outcomes);
  // What a device's FailureText answers once one of its calls failed
  // (empty, as a device says when the failure was not the system's, until
  // set). A refused open has no text: the factory hook carries none.
  void SetFailureText(const std::string& text);
  // Called with the bytes of every write that goes out, on the writing
  // thread, after the write is recorded and outside the fake's lock.
  void OnWrite(std::function<void(const std::vector<uint8_t>&)> hook);

  // Records.
  std::vector<std::string> OpenedPaths() const;  // every open asked for, failed or not
  std::vector<SerialLineSettings> AppliedSettings() const;
  std::vector<uint32_t> QueueSizes() const;  // input, output of every SetQueueSizes
  std::vector<SerialTimeouts> Timeouts() const;
  std::vector<std::vector<uint8_t>> Writes() const;  // the writes that went out, each whole
  std::vector<uint32_t> WaitTimeouts() const;        // time-out of every wait for a pending write
  int WriteCalls() const;                            // writes started, whatever their outcome
  int Closes() const;                                // devices closed (each counted once)
  int OpenDevices() const;                           // devices open now

  struct State;

 private:
  std::shared_ptr<State> state;
};

}  // namespace velmora::test
