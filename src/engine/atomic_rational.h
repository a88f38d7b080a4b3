// A time base (AVRational) that one thread writes and others read, kept in
// one 64-bit atomic word: an atomic of the two-int struct itself is not
// lock-free everywhere (clang calls libatomic for it), this is.
//
// Any thread; no lock.
#pragma once

#include <atomic>
#include <cstdint>

#include "decode/ffmpeg.h"

namespace velmora {

class AtomicRational {
 public:
  explicit AtomicRational(AVRational initial) : bits(Pack(initial)) {}

  AtomicRational& operator=(AVRational value) {
    bits.store(Pack(value));
    return *this;
  }
  operator AVRational() const {
    const uint64_t word = bits.load();
    return AVRational{int32_t(uint32_t(word >> 32)), int32_t(uint32_t(word))};
  }

 private:
  static uint64_t Pack(AVRational value) {
    return uint64_t(uint32_t(value.num)) << 32 | uint32_t(value.den);
  }

  std::atomic<uint64_t> bits;
};

}  // namespace velmora
