// Finds where beeps begin in the samples that the waveform output's device
// takes for playing: an onset is the first sample louder than a threshold
// after at least 200 ms of quiet. Installed as the layer's block observer for
// the life of the object (one at a time); 16-bit output only.
#pragma once

#include <cstdint>
#include <vector>

namespace velmora::bench {

class AudioOnsets {
 public:
  AudioOnsets();
  ~AudioOnsets();
  AudioOnsets(const AudioOnsets&) = delete;
  AudioOnsets& operator=(const AudioOnsets&) = delete;

  // Steady clock of each onset: when its block reached the device's callback
  // plus the onset's place in the block at the output's sample rate.
  std::vector<int64_t> OnsetsNs() const;
  // Blocks seen so far.
  int64_t Blocks() const;
};

}  // namespace velmora::bench
