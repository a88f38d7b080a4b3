// The open outputs of a waveform-output backend, by handle: a helper shared
// by the backends (wave_out_sdl.cpp, wave_out_winmm.cpp), each of which
// defines WaveOutOutput for itself. Only the backends include this file.
//
// Threading: every call may come from any thread. The registry's lock
// guards the map alone: the backends take it with none of their own locks
// held, and nothing else is called under it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "platform/wave_out/wave_out.h"

namespace velmora {

class WaveOutRegistry {
 public:
  using Outputs = std::map<WaveOutOutput*, std::shared_ptr<WaveOutOutput>>;

  // Open: the output is known by its handle, output.get(), from now on.
  void Add(const std::shared_ptr<WaveOutOutput>& output) {
    std::lock_guard<std::mutex> hold(lock);
    open[output.get()] = output;
  }

  // The open output of handle, or null.
  std::shared_ptr<WaveOutOutput> Find(HWAVEOUT handle) {
    std::lock_guard<std::mutex> hold(lock);
    auto it = open.find(handle);
    return it == open.end() ? nullptr : it->second;
  }

  // The checks of every header operation: a known handle and a whole header.
  MMRESULT FindForHeader(HWAVEOUT handle, WAVEHDR* header, uint32_t size,
                         std::shared_ptr<WaveOutOutput>* output) {
    *output = Find(handle);
    if (!*output) return MMSYSERR_INVALHANDLE;
    if (!header || size < sizeof(WAVEHDR)) return MMSYSERR_INVALPARAM;
    return MMSYSERR_NOERROR;
  }

  // Close: the handle is no longer known. False when it was not (closed
  // meanwhile).
  bool Remove(HWAVEOUT handle) {
    std::lock_guard<std::mutex> hold(lock);
    return open.erase(handle) != 0;
  }

  // Destruction of the backend: every open output, which are no longer known.
  Outputs TakeAll() {
    Outputs outputs;
    std::lock_guard<std::mutex> hold(lock);
    outputs.swap(open);
    return outputs;
  }

 private:
  std::mutex lock;
  Outputs open;
};

}  // namespace velmora
