// The one door of the waveform-output layer: the backend this build chose,
// the factory hook tests swap in, and the block observer of measurements.
#include "platform/wave_out/wave_out.h"

#include <atomic>
#include <mutex>

#include "platform/wave_out/wave_out_backends.h"

namespace velmora {
namespace {

// Guards the factory hook and the setting of the observer.
std::mutex& DoorLock() {
  static std::mutex lock;
  return lock;
}

WaveOutFactory& Factory() {
  static WaveOutFactory factory;
  return factory;
}

// Read once per block on the playing thread, so an atomic rather than the lock.
std::atomic<WaveOutBlockObserver> blockObserver{nullptr};

std::unique_ptr<IWaveOut> CreateBuiltWaveOut() {
#if defined(VELMORA_WAVEOUT_WINMM)
  return CreateWinmmWaveOut();
#else
  return CreateSdlWaveOut();
#endif
}

}  // namespace

std::unique_ptr<IWaveOut> CreateWaveOut() {
  WaveOutFactory factory;
  {
    std::lock_guard<std::mutex> lock(DoorLock());
    factory = Factory();
  }
  return factory ? factory() : CreateBuiltWaveOut();
}

void SetWaveOutFactory(WaveOutFactory factory) {
  std::lock_guard<std::mutex> lock(DoorLock());
  Factory() = std::move(factory);
}

void SetWaveOutBlockObserver(WaveOutBlockObserver observer) {
  std::lock_guard<std::mutex> lock(DoorLock());
  blockObserver.store(observer);
}

WaveOutBlockObserver CurrentWaveOutBlockObserver() {
  return blockObserver.load(std::memory_order_relaxed);
}

}  // namespace velmora
