/*
 * Stands in for the serial port layer by installing a factory whose devices act out a scripted
 * result for each write. The test sets the script through FakeSerial, the code under test opens
 * and drives devices through ISerialDevice, and the test then reads back what was recorded. Both
 * sides work on one State behind one mutex, held by shared pointer, so a device can outlive the
 * FakeSerial that made it. A write either ends inside Write or stays pending until
 * WaitPendingWrite settles it.
 */
#include "fakes/fake_serial.h"

namespace velmora::test {

// One script and one log serve every device of a FakeSerial, so outcomes are used up in the order
// of writes across devices, not per device.
struct FakeSerial::State {
  mutable std::mutex lock;
  bool openFails = false;
  bool configureFails = false;
  bool getSettingsFails = false;
  SerialLineSettings reported{9600, 7, kEvenParity, kTwoStopBits};
  std::string failureText;
  std::deque<FakeWrite> outcomes;
  std::function<void(const std::vector<uint8_t>&)> writeHook;

  std::vector<std::string> paths;
  std::vector<SerialLineSettings> applied;
  std::vector<uint32_t> queueSizes;
  std::vector<SerialTimeouts> timeouts;
  std::vector<std::vector<uint8_t>> writes;
  std::vector<uint32_t> waitTimeouts;
  int writeCalls = 0;
  int closes = 0;
  int openDevices = 0;

  // Records a write that went out; the hook to call, if any, outside the lock.
  std::function<void(const std::vector<uint8_t>&)> Sent(std::vector<uint8_t> bytes) {
    // The caller must hold the lock. The hook is returned as a copy, so a later OnWrite cannot
    // replace it while it runs.
    writes.push_back(std::move(bytes));
    return writeHook;
  }
};

namespace {

class FakeSerialDevice : public ISerialDevice {
 public:
  explicit FakeSerialDevice(std::shared_ptr<FakeSerial::State> state) : state(std::move(state)) {}
  // Destroying a device counts as a close unless Close already ran. Close takes the lock, so a
  // device must not be destroyed while its state is locked.
  ~FakeSerialDevice() override { Close(); }

  bool GetLineSettings(SerialLineSettings& settings) override {
    std::lock_guard<std::mutex> guard(state->lock);
    if (!open || state->getSettingsFails) return Failed();
    settings = current;
    return true;
  }

  bool SetLineSettings(const SerialLineSettings& settings) override {
    std::lock_guard<std::mutex> guard(state->lock);
    // A refused change leaves both current and the applied log as they were.
    if (!open || state->configureFails) return Failed();
    current = settings;
    state->applied.push_back(settings);
    return true;
  }

  bool SetQueueSizes(uint32_t inputBytes, uint32_t outputBytes) override {
    std::lock_guard<std::mutex> guard(state->lock);
    // Each call adds two entries to one flat list: sizes 1024 and 512 append 1024, then 512, so
    // call n (from 0) sits at 2n and 2n + 1. The call is logged even on a closed device.
    state->queueSizes.push_back(inputBytes);
    state->queueSizes.push_back(outputBytes);
    return open;
  }

  bool SetTimeouts(const SerialTimeouts& timeouts) override {
    std::lock_guard<std::mutex> guard(state->lock);
    state->timeouts.push_back(timeouts);
    return open;
  }

  SerialWriteStart Write(const uint8_t* data, uint32_t length) override {
    std::unique_lock<std::mutex> guard(state->lock);
    // Counted before any check, so failed writes show in WriteCalls() though not in Writes().
    ++state->writeCalls;
    pending.clear();
    // A write on a closed device fails without using up a scripted outcome.
    if (!open) {
      Failed();
      return SerialWriteStart::kFailed;
    }
    outcome = FakeWrite::kCompletes;
    if (!state->outcomes.empty()) {
      outcome = state->outcomes.front();
      state->outcomes.pop_front();
    }
    switch (outcome) {
      case FakeWrite::kCompletes: {
        const auto hook = state->Sent({data, data + length});
        // The mutex is not recursive: a hook that calls back into FakeSerial or the device would
        // deadlock if the lock were still held.
        guard.unlock();
        if (hook) hook({data, data + length});
        return SerialWriteStart::kCompleted;
      }
      case FakeWrite::kFailsAtOnce:
        Failed();
        return SerialWriteStart::kFailed;
      case FakeWrite::kCompletesLater:
      case FakeWrite::kTimesOut:
      case FakeWrite::kCompletionFails:
        // The bytes are copied because the wait comes after this call has returned; they reach the
        // write log only if the wait completes them.
        pending.assign(data, data + length);
        return SerialWriteStart::kPending;
    }
    return SerialWriteStart::kFailed;
  }

  SerialWriteEnd WaitPendingWrite(uint32_t timeoutMs) override {
    std::unique_lock<std::mutex> guard(state->lock);
    state->waitTimeouts.push_back(timeoutMs);
    // With nothing pending the wait reports success, but logs no write and runs no hook; only its
    // timeout is recorded.
    if (pending.empty()) return SerialWriteEnd::kCompleted;
    SerialWriteEnd end = SerialWriteEnd::kFailed;
    std::function<void(const std::vector<uint8_t>&)> hook;
    // Copied first, since pending is cleared before the hook gets the bytes.
    const std::vector<uint8_t> sent = pending;
    if (outcome == FakeWrite::kCompletesLater) {
      hook = state->Sent(pending);
      end = SerialWriteEnd::kCompleted;
    } else if (outcome == FakeWrite::kTimesOut) {
      end = SerialWriteEnd::kTimedOut;
    } else {
      Failed();
    }
    // Cleared whatever the end, so each pending write is settled once: after kTimedOut, a second
    // wait finds nothing pending.
    pending.clear();
    guard.unlock();
    if (hook) hook(sent);
    return end;
  }

  void Close() override {
    std::lock_guard<std::mutex> guard(state->lock);
    // Keeps a repeated close from counting twice and from taking openDevices below the true
    // number.
    if (!open) return;
    open = false;
    pending.clear();
    ++state->closes;
    --state->openDevices;
  }

  std::string FailureText() const override {
    std::lock_guard<std::mutex> guard(state->lock);
    return failure;
  }

  SerialLineSettings current;

 private:
  // Under the state's lock: the failure's text is the one the test set.
  bool Failed() {
    // The text is copied at the moment of failure; a later SetFailureText shows only after the
    // device fails again.
    failure = state->failureText;
    return false;
  }

  std::shared_ptr<FakeSerial::State> state;
  bool open = true;
  // Set by Write and read by WaitPendingWrite, where it matters only while pending holds bytes.
  FakeWrite outcome = FakeWrite::kCompletes;
  std::vector<uint8_t> pending;
  std::string failure;
};

}  // namespace

FakeSerial::FakeSerial() : state(std::make_shared<State>()) {
  // The lambda captures its own reference to the state rather than this.
  SetSerialDeviceFactory(
      [state = state](const std::string& path) -> std::unique_ptr<ISerialDevice> {
        std::lock_guard<std::mutex> guard(state->lock);
        // Logged before the failure check, so refused opens appear in OpenedPaths() too.
        state->paths.push_back(path);
        if (state->openFails) return nullptr;
        auto device = std::make_unique<FakeSerialDevice>(state);
        // Copied at opening: SetReportedSettings affects devices opened afterwards, not those
        // already open.
        device->current = state->reported;
        ++state->openDevices;
        return device;
      });
}

FakeSerial::~FakeSerial() { SetSerialDeviceFactory(nullptr); }

void FakeSerial::SetOpenFails(bool fails) {
  std::lock_guard<std::mutex> guard(state->lock);
  state->openFails = fails;
}

void FakeSerial::SetFailureText(const std::string& text) {
  std::lock_guard<std::mutex> guard(state->lock);
  state->failureText = text;
}

void FakeSerial::SetConfigureFails(bool fails) {
  std::lock_guard<std::mutex> guard(state->lock);
  state->configureFails = fails;
}

void FakeSerial::SetGetSettingsFails(bool fails) {
  std::lock_guard<std::mutex> guard(state->lock);
  state->getSettingsFails = fails;
}

void FakeSerial::SetReportedSettings(const SerialLineSettings& settings) {
  std::lock_guard<std::mutex> guard(state->lock);
  state->reported = settings;
}

void FakeSerial::QueueWrites(std::initializer_list<FakeWrite> outcomes) {
  std::lock_guard<std::mutex> guard(state->lock);
  // Appends to what is still queued. After {kTimesOut, kCompletesLater}, the first write times
  // out, the second completes in its wait, and the third finds the queue empty and completes at
  // once.
  state->outcomes.insert(state->outcomes.end(), outcomes);
}

void FakeSerial::OnWrite(std::function<void(const std::vector<uint8_t>&)> hook) {
  std::lock_guard<std::mutex> guard(state->lock);
  state->writeHook = std::move(hook);
}

std::vector<std::string> FakeSerial::OpenedPaths() const {
  // This and the getters below return copies made under the lock, so a test can go through them
  // while another thread still writes.
  std::lock_guard<std::mutex> guard(state->lock);
  return state->paths;
}

std::vector<SerialLineSettings> FakeSerial::AppliedSettings() const {
  std::lock_guard<std::mutex> guard(state->lock);
  return state->applied;
}

std::vector<uint32_t> FakeSerial::QueueSizes() const {
  std::lock_guard<std::mutex> guard(state->lock);
  return state->queueSizes;
}

std::vector<SerialTimeouts> FakeSerial::Timeouts() const {
  std::lock_guard<std::mutex> guard(state->lock);
  return state->timeouts;
}

std::vector<std::vector<uint8_t>> FakeSerial::Writes() const {
  std::lock_guard<std::mutex> guard(state->lock);
  return state->writes;
}

std::vector<uint32_t> FakeSerial::WaitTimeouts() const {
  std::lock_guard<std::mutex> guard(state->lock);
  return state->waitTimeouts;
}

int FakeSerial::WriteCalls() const {
  std::lock_guard<std::mutex> guard(state->lock);
  return state->writeCalls;
}

int FakeSerial::Closes() const {
  std::lock_guard<std::mutex> guard(state->lock);
  return state->closes;
}

int FakeSerial::OpenDevices() const {
  std::lock_guard<std::mutex> guard(state->lock);
  return state->openDevices;
}

}  // namespace velmora::test
