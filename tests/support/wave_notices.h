// What the waveform-output tests hand the layer and read back: the one format
// they play (16-bit stereo at 44100 Hz) and a log of every completion notice.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/wave_out/wave_out.h"

namespace velmora::test {

constexpr uint32_t kWaveRate = 44100;

inline WAVEFORMATEX StereoFormat() {
  WAVEFORMATEX format;
  format.wFormatTag = WAVE_FORMAT_PCM;
  format.nChannels = 2;
  format.nSamplesPerSec = kWaveRate;
  format.wBitsPerSample = 16;
  format.nBlockAlign = 4;
  format.nAvgBytesPerSec = kWaveRate * 4;
  return format;
}

// Every notice, in order, with its header, the time it came and the thread it
// came on. Callback is the layer's notice function, with the log as its
// instance word.
struct NoticeLog {
  using Clock = std::chrono::steady_clock;
  struct Entry {
    uint32_t message;
    WAVEHDR* header;
    Clock::time_point at;
    std::thread::id thread;
  };
  // How long WaitFor waits for notices that do not come.
  static constexpr auto kLongWait = std::chrono::seconds(10);

  std::mutex mutex;
  std::condition_variable changed;
  std::vector<Entry> entries;

  static void Callback(HWAVEOUT, uint32_t message, uintptr_t instance, uintptr_t param1,
                       uintptr_t) {
    auto* log = reinterpret_cast<NoticeLog*>(instance);
    std::lock_guard<std::mutex> lock(log->mutex);
    log->entries.push_back(
        {message, reinterpret_cast<WAVEHDR*>(param1), Clock::now(), std::this_thread::get_id()});
    log->changed.notify_all();
  }

  size_t Count(uint32_t message) {
    std::lock_guard<std::mutex> lock(mutex);
    return CountLocked(message);
  }
  // Whether `count` notices `message` have come within kLongWait.
  bool WaitFor(uint32_t message, size_t count) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, kLongWait, [&] { return CountLocked(message) >= count; });
  }
  std::vector<Entry> Snapshot() {
    std::lock_guard<std::mutex> lock(mutex);
    return entries;
  }

 private:
  size_t CountLocked(uint32_t message) const {
    return size_t(std::count_if(entries.begin(), entries.end(),
                                [&](const Entry& e) { return e.message == message; }));
  }
};

}  // namespace velmora::test
