// A device's 32-bit position count (samples or bytes) carried into 64 bits.
// The system's count wraps (samples after about 27 hours at 44.1 kHz, bytes
// of 16-bit stereo after under 7), and the layer's position never decreases
// until the next reset. A count that steps back by less than half its range
// is a driver's jitter, not a wrap: the last position stands.
//
// Threads: no lock of its own; the owner's lock guards it.
#pragma once

#include <cstdint>

namespace velmora {

struct PositionCount {
  uint64_t position = 0;  // the last position given

  uint64_t Extend(uint32_t count) {
    const uint32_t last = uint32_t(position);
    if (count >= last) {
      position += count - last;
    } else if (last - count > kHalfRange) {
      position += uint64_t(count) + (uint64_t(1) << 32) - last;  // wrapped
    }
    return position;
  }

  static constexpr uint32_t kHalfRange = uint32_t(1) << 31;
};

}  // namespace velmora
