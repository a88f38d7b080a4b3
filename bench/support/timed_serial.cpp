/*
 * Puts a forwarding device in front of the one the serial layer makes and logs the clock before
 * and after its Write. The TimedSerial and its devices share one State, so a device that outlives
 * the TimedSerial still logs into valid memory. The factory finds that State through a global weak
 * pointer, which must be set before the factory is installed.
 */
#include "support/timed_serial.h"

#include <mutex>
#include <string>

#include "platform/serial/serial.h"
#include "support/stats.h"

namespace velmora::bench {

struct TimedSerial::State {
  mutable std::mutex lock;
  std::vector<Write> writes;
};

namespace {

class TimedDevice : public ISerialDevice {
 public:
  TimedDevice(std::shared_ptr<TimedSerial::State> state, std::unique_ptr<ISerialDevice> inner)
      : state(std::move(state)), inner(std::move(inner)) {}

  bool GetLineSettings(SerialLineSettings& settings) override {
    return inner->GetLineSettings(settings);
  }
  bool SetLineSettings(const SerialLineSettings& settings) override {
    return inner->SetLineSettings(settings);
  }
  bool SetQueueSizes(uint32_t in, uint32_t out) override { return inner->SetQueueSizes(in, out); }
  bool SetTimeouts(const SerialTimeouts& timeouts) override { return inner->SetTimeouts(timeouts); }

  SerialWriteStart Write(const uint8_t* data, uint32_t length) override {
    const int64_t start = NowNs();
    const SerialWriteStart result = inner->Write(data, length);
    const int64_t end = NowNs();
    // Taken only after both clock readings, so waiting for a reader that is copying the log never
    // lengthens a measured write. The result is not looked at: failed and pending writes are
    // logged too.
    std::lock_guard<std::mutex> lock(state->lock);
    state->writes.push_back(TimedSerial::Write{start, end});
    return result;
  }

  SerialWriteEnd WaitPendingWrite(uint32_t timeoutMs) override {
    return inner->WaitPendingWrite(timeoutMs);
  }
  void Close() override { inner->Close(); }

 private:
  const std::shared_ptr<TimedSerial::State> state;
  const std::unique_ptr<ISerialDevice> inner;
};

// The state of the live TimedSerial. The factory captures nothing: it
// replaces itself while it runs (CreateSerialDevice calls the installed
// factory in place), so it must not touch any state of its own after that.
std::weak_ptr<TimedSerial::State> liveState;

std::unique_ptr<ISerialDevice> CreateTimedDevice(const std::string& path) {
  std::shared_ptr<TimedSerial::State> state = liveState.lock();
  // With the factory cleared, the nested CreateSerialDevice makes the platform's device instead of
  // calling this function again without end.
  SetSerialDeviceFactory({});
  std::unique_ptr<ISerialDevice> inner = CreateSerialDevice(path);
  SetSerialDeviceFactory(&CreateTimedDevice);
  // A failed open stays null for the caller; with no live State the plain device goes out untimed.
  if (!inner || !state) return inner;
  return std::make_unique<TimedDevice>(state, std::move(inner));
}

}  // namespace

TimedSerial::TimedSerial() : state(std::make_shared<State>()) {
  state->writes.reserve(1 << 14);
  liveState = state;
  SetSerialDeviceFactory(&CreateTimedDevice);
}

TimedSerial::~TimedSerial() { SetSerialDeviceFactory({}); }

std::vector<TimedSerial::Write> TimedSerial::Writes() const {
  std::lock_guard<std::mutex> lock(state->lock);
  return state->writes;
}

}  // namespace velmora::bench
