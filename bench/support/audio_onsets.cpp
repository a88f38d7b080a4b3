/*
 * Turns the sample blocks handed to Observe into a list of beep start times. Observe goes through
 * each block frame by frame and counts quiet frames in one file-wide detector, so a quiet stretch
 * may span blocks. The constructor resets that state before it installs the observer, and OnsetsNs
 * copies out the onsets published so far.
 */
#include "support/audio_onsets.h"

#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "platform/wave_out/wave_out.h"
#include "support/stats.h"

namespace velmora::bench {
namespace {

constexpr int kLoud = 2000;  // of 32767
constexpr double kQuietSeconds = 0.2;
constexpr size_t kMaxOnsets = 4096;

// Written only by the layer's playing thread; read after a release of count.
struct Detector {
  std::array<int64_t, kMaxOnsets> onsets{};
  std::atomic<size_t> count{0};
  std::atomic<int64_t> blocks{0};
  uint64_t quietFrames = 0;
};

Detector detector;

void Observe(const uint8_t* samples, uint32_t bytes, const WAVEFORMATEX& format) {
  const int64_t arrival = NowNs();
  detector.blocks.fetch_add(1, std::memory_order_relaxed);
  if (format.wBitsPerSample != 16 || format.nChannels == 0 || format.nSamplesPerSec == 0) return;
  const uint32_t channels = format.nChannels;
  const uint32_t frames = bytes / (2 * channels);
  // At 48000 Hz this is 9600 frames.
  const uint64_t quietNeeded = uint64_t(kQuietSeconds * format.nSamplesPerSec);
  for (uint32_t f = 0; f < frames; ++f) {
    bool loud = false;
    for (uint32_t c = 0; c < channels; ++c) {
      int16_t sample;
      std::memcpy(&sample, samples + 2 * (size_t(f) * channels + c), 2);
      if (std::abs(int(sample)) > kLoud) loud = true;
    }
    if (!loud) {
      ++detector.quietFrames;
      continue;
    }
    // Within a beep the wave keeps crossing zero, but those few quiet frames fall short of
    // quietNeeded and start no new onset.
    if (detector.quietFrames >= quietNeeded) {
      const size_t index = detector.count.load(std::memory_order_relaxed);
      if (index < kMaxOnsets) {
        // Frame 480 at 48000 Hz lies 10 ms after the block's arrival.
        detector.onsets[index] = arrival + int64_t(f) * 1'000'000'000LL / format.nSamplesPerSec;
        // Stored after the time itself, so a reader that acquires the count finds each entry below
        // it complete.
        detector.count.store(index + 1, std::memory_order_release);
      }
    }
    detector.quietFrames = 0;
  }
}

}  // namespace

AudioOnsets::AudioOnsets() {
  detector.count.store(0);
  detector.blocks.store(0);
  detector.quietFrames = uint64_t(1) << 40;  // the start counts as quiet
  SetWaveOutBlockObserver(&Observe);
}

AudioOnsets::~AudioOnsets() { SetWaveOutBlockObserver(nullptr); }

std::vector<int64_t> AudioOnsets::OnsetsNs() const {
  const size_t count = detector.count.load(std::memory_order_acquire);
  return std::vector<int64_t>(detector.onsets.begin(), detector.onsets.begin() + count);
}

int64_t AudioOnsets::Blocks() const { return detector.blocks.load(); }

}  // namespace velmora::bench
