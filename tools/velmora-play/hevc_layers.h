// Whether an HEVC stream codes a second layer, as spatial movies code their
// second view, read from the stream's parameter sets. Pure functions,
// callable from any thread.
#pragma once

#include <cstddef>
#include <cstdint>

namespace velmora::play {

// True when the parameter sets in `data` (a stream's extradata: an HEVC
// decoder configuration record as MP4 and Matroska carry it, arrays of the
// layered record appended or not, or NAL units with start codes) count more
// than one layer in the video parameter set or belong to a layer above the
// base one. False for anything else, also for bytes that are no such data.
bool HevcHasSecondLayer(const uint8_t* data, size_t size);

}  // namespace velmora::play
