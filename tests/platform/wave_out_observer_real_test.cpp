// The block observer of the SDL waveform output, on SDL's dummy driver: it
// sees the samples as the device takes them, with the volume applied, and
// nothing once it is cleared.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/wave_out/wave_out.h"

namespace velmora {
namespace {

using std::chrono::milliseconds;

// What the observer was shown; it is a plain function, so this is global.
struct Observed {
  // Guards the collected bytes, the count and the format flag: blocks arrive while the test thread
  // sleeps or polls.
  std::mutex lock;
  std::vector<uint8_t> bytes;
  int blocks = 0;
  // Goes from true to false at the first mismatch and stays there until the next SetUp, so one
  // wrong block among many still shows.
  bool formatsMatch = true;
  WAVEFORMATEX expected;
};
Observed observed;

void Observe(const uint8_t* samples, uint32_t bytes, const WAVEFORMATEX& format) {
  std::lock_guard<std::mutex> guard(observed.lock);
  observed.bytes.insert(observed.bytes.end(), samples, samples + bytes);
  ++observed.blocks;
  if (format.nChannels != observed.expected.nChannels ||
      format.nSamplesPerSec != observed.expected.nSamplesPerSec ||
      format.wBitsPerSample != observed.expected.wBitsPerSample) {
    observed.formatsMatch = false;
  }
}

// Takes the lock itself, so it must not be called while the caller already holds it; the mutex is
// not recursive.
int ObservedBlocks() {
  std::lock_guard<std::mutex> guard(observed.lock);
  return observed.blocks;
}

// True when `part` occurs in `whole` as consecutive bytes.
bool Contains(const std::vector<uint8_t>& whole, const std::vector<uint8_t>& part) {
  return std::search(whole.begin(), whole.end(), part.begin(), part.end()) != whole.end();
}

// 16-bit stereo samples: left 1000 + i, right -1000 - i, for i in [0, frames).
std::vector<uint8_t> Ramp(uint32_t frames, int32_t scaleNumerator, int32_t scaleDenominator) {
  std::vector<uint8_t> bytes;
  for (uint32_t i = 0; i < frames; ++i) {
    for (const int32_t value : {int32_t(1000 + i), -int32_t(1000 + i)}) {
      // The product is formed in 64 bits and the division truncates toward zero, so both channels
      // keep the same magnitude: 1000 * 0x8000 / 0xFFFF gives 500, and -1000 gives -500.
      const auto sample = int16_t(int64_t(value) * scaleNumerator / scaleDenominator);
      uint8_t raw[2];
      std::memcpy(raw, &sample, 2);
      bytes.insert(bytes.end(), raw, raw + 2);
    }
  }
  return bytes;
}

class WaveOutObserverReal : public testing::Test {
 protected:
  void SetUp() override {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    observed.expected.wFormatTag = WAVE_FORMAT_PCM;
    observed.expected.nChannels = 2;
    observed.expected.nSamplesPerSec = 44100;
    observed.expected.wBitsPerSample = 16;
    observed.expected.nBlockAlign = 4;
    observed.expected.nAvgBytesPerSec = 44100 * 4;
    {
      // The record is global and outlives each fixture, so what an earlier test collected is
      // dropped here.
      std::lock_guard<std::mutex> guard(observed.lock);
      observed.bytes.clear();
      observed.blocks = 0;
      observed.formatsMatch = true;
    }
    layer = CreateWaveOut();
    ASSERT_EQ(layer->Open(&handle, observed.expected, &WaveOutObserverReal::Notice,
                          reinterpret_cast<uintptr_t>(this)),
              MMSYSERR_NOERROR);
  }

  void TearDown() override {
    // Cleared first, so that the resetting and closing below are not recorded for the next test.
    SetWaveOutBlockObserver(nullptr);
    if (handle) {
      // Reset hands a buffer still in the queue back, and only then can its header be unprepared
      // and the output closed; both are refused while a buffer is queued.
      layer->Reset(handle);
      if (header.dwFlags & kWaveHeaderPrepared)
        layer->UnprepareHeader(handle, &header, sizeof header);
      layer->Close(handle);
    }
  }

  static void Notice(HWAVEOUT, uint32_t message, uintptr_t instance, uintptr_t, uintptr_t) {
    // The instance value is the fixture pointer given to Open. The flag is atomic because this
    // notice comes on the layer's own thread while Play polls it.
    if (message == WOM_DONE) reinterpret_cast<WaveOutObserverReal*>(instance)->done = true;
  }

  // Plays `bytes` as one buffer and waits for it to come back.
  void Play(std::vector<uint8_t>& bytes) {
    // The header only points at the caller's bytes, so the vector must stay alive and unchanged
    // until the buffer has come back.
    header.lpData = reinterpret_cast<char*>(bytes.data());
    header.dwBufferLength = uint32_t(bytes.size());
    ASSERT_EQ(layer->PrepareHeader(handle, &header, sizeof header), MMSYSERR_NOERROR);
    ASSERT_EQ(layer->Write(handle, &header, sizeof header), MMSYSERR_NOERROR);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The flag is not cleared between calls, so a second Play in the same test would not wait for
    // its own buffer.
    while (!done && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(milliseconds(5));
    }
    ASSERT_TRUE(done) << "the buffer comes back";
  }

  std::unique_ptr<IWaveOut> layer;
  HWAVEOUT handle = nullptr;
  WAVEHDR header;
  std::atomic<bool> done{false};
};

TEST_F(WaveOutObserverReal, SeesTheSamplesAsPlayedWithTheVolumeApplied) {
  // Each 16-bit half of the word is one channel's volume, here 0x8000 of 0xFFFF for both.
  ASSERT_EQ(layer->SetVolume(handle, 0x80008000u), MMSYSERR_NOERROR);
  // Installed before the write, so that the first block of the buffer is not missed.
  SetWaveOutBlockObserver(&Observe);
  std::vector<uint8_t> samples = Ramp(4000, 1, 1);
  Play(samples);
  SetWaveOutBlockObserver(nullptr);

  std::lock_guard<std::mutex> guard(observed.lock);
  EXPECT_TRUE(observed.formatsMatch);
  // Silence taken before or after the buffer is recorded too, so there may be more than the 16000
  // bytes written, and the ramp is searched for rather than compared from the start.
  EXPECT_GE(observed.bytes.size(), samples.size());
  EXPECT_TRUE(Contains(observed.bytes, Ramp(4000, 0x8000, 0xFFFF))) << "at half volume";
  // Sixteen frames are enough: at half volume the values rise by one only about every second
  // frame, so the unscaled run 1000, 1001, 1002 cannot occur in them.
  EXPECT_FALSE(Contains(observed.bytes, Ramp(16, 1, 1))) << "not the unscaled samples";
}

TEST_F(WaveOutObserverReal, ClearedObserverSeesNothingMore) {
  SetWaveOutBlockObserver(&Observe);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Nothing is written in this test; the blocks counted are those the open device takes by itself.
  while (ObservedBlocks() < 2 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(milliseconds(5));
  }
  ASSERT_GE(ObservedBlocks(), 2) << "the device takes blocks of silence while idle";
  SetWaveOutBlockObserver(nullptr);
  // A block being observed when the observer was cleared may still finish.
  std::this_thread::sleep_for(milliseconds(50));
  // The baseline is read after the pause, so a block that was under way is already counted and any
  // later increase means the observer was called again.
  const int blocks = ObservedBlocks();
  std::this_thread::sleep_for(milliseconds(200));
  EXPECT_EQ(ObservedBlocks(), blocks);
}

}  // namespace
}  // namespace velmora
