#include "hevc_layers.h"

namespace velmora::play {

namespace {

constexpr int kVideoParameterSet = 32;

// One NAL unit: its header names its layer; a video parameter set counts
// the stream's layers (vps_max_layers_minus1, the 6 bits after its id and
// two flags).
bool UnitSaysSecondLayer(const uint8_t* unit, size_t size) {
  if (size < 2) return false;
  const int type = (unit[0] >> 1) & 0x3F;
  const int layer = ((unit[0] & 1) << 5) | (unit[1] >> 3);
  if (layer > 0) return true;
  if (type != kVideoParameterSet || size < 4) return false;
  return (((unit[2] & 0x03) << 4) | (unit[3] >> 4)) > 0;
}

// The decoder configuration record: 22 bytes, the number of arrays, then
// per array a type byte, a 16-bit count and that many 16-bit sized units.
bool RecordSaysSecondLayer(const uint8_t* data, size_t size) {
  size_t at = 23;
  const int arrays = data[22];
  for (int array = 0; array < arrays; ++array) {
    if (at + 3 > size) return false;
    const size_t units = (size_t(data[at + 1]) << 8) | data[at + 2];
    at += 3;
    for (size_t unit = 0; unit < units; ++unit) {
      if (at + 2 > size) return false;
      const size_t length = (size_t(data[at]) << 8) | data[at + 1];
      at += 2;
      if (at + length > size) return false;
      if (UnitSaysSecondLayer(data + at, length)) return true;
      at += length;
    }
  }
  return false;
}

// NAL units, each after a 00 00 01 start code.
bool AnnexBSaysSecondLayer(const uint8_t* data, size_t size) {
  size_t start = 0;
  bool inUnit = false;
  for (size_t i = 0; i + 3 <= size; ++i) {
    if (data[i] != 0 || data[i + 1] != 0 || data[i + 2] != 1) continue;
    if (inUnit && UnitSaysSecondLayer(data + start, i - start)) return true;
    start = i + 3;
    inUnit = true;
    i += 2;
  }
  return inUnit && UnitSaysSecondLayer(data + start, size - start);
}

}  // namespace

bool HevcHasSecondLayer(const uint8_t* data, size_t size) {
  if (data == nullptr || size < 4) return false;
  if (data[0] == 1 && size >= 23) return RecordSaysSecondLayer(data, size);
  return AnnexBSaysSecondLayer(data, size);
}

}  // namespace velmora::play
