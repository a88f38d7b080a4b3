// What the waveform-output backends give the layer's door (wave_out.cpp) and
// take from it. Only the door and the backends include this file.
#pragma once

#include <memory>

#include "platform/wave_out/wave_out.h"

namespace velmora {

// Each backend's constructor; the build compiles one of them.
std::unique_ptr<IWaveOut> CreateSdlWaveOut();
std::unique_ptr<IWaveOut> CreateWinmmWaveOut();

// The observer set by SetWaveOutBlockObserver, or null; any thread.
WaveOutBlockObserver CurrentWaveOutBlockObserver();

}  // namespace velmora
