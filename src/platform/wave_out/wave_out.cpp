// The one door of the waveform-output layer: the backend this build chose,
// the factory hook tests swap in, and the block observer of measurements.
#include "platform/wave_out/wave_out.h"

#include <atomic>

#include "platform/layer_door.h"
#include "platform/wave_out/wave_out_backends.h"

namespace velmora {
namespace {

// Its lock guards the factory hook and the setting of the observer.
LayerDoor<WaveOutFactory>& Door() {
  static LayerDoor<WaveOutFactory> door;
  return door;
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

std::unique_ptr<IWaveOut> CreateWaveOut() { return Door().Make(&CreateBuiltWaveOut); }

void SetWaveOutFactory(WaveOutFactory factory) { Door().Install(std::move(factory)); }

void SetWaveOutBlockObserver(WaveOutBlockObserver observer) {
  Door().Locked([observer] { blockObserver.store(observer); });
}

WaveOutBlockObserver CurrentWaveOutBlockObserver() {
  return blockObserver.load(std::memory_order_relaxed);
}

}  // namespace velmora
