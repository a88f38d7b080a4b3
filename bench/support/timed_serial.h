// A serial layer that timestamps every write the emitter port makes:
// the platform's own device for each path, every call forwarded, installed
// through the layer's factory for the life of the object.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace velmora::bench {

class TimedSerial {
 public:
  TimedSerial();
  ~TimedSerial();
  TimedSerial(const TimedSerial&) = delete;
  TimedSerial& operator=(const TimedSerial&) = delete;

  struct Write {
    int64_t startNs = 0;  // steady clock when Write was called
    int64_t endNs = 0;    // ... and when it returned
  };
  std::vector<Write> Writes() const;

  struct State;

 private:
  std::shared_ptr<State> state;
};

}  // namespace velmora::bench
