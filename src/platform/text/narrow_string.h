// Conversion of UTF-16 paths and device names to the system's narrow
// encoding (UTF-8 here), for FFmpeg and the serial device.
//
// Threading: pure function, callable from any thread.
#pragma once

#include <string>

namespace velmora {

// The text every caller raises when a conversion cannot be sized.
inline constexpr const char* kConversionSizeError =
    "Failed to calculate buffer size for conversion.";

// Converts `wide` (UTF-16 code units, no terminator needed) to the narrow
// encoding. Throws std::runtime_error(kConversionSizeError) when the size of
// the result cannot be computed: the text holds an unpaired surrogate.
std::string NarrowString(const std::u16string& wide);

}  // namespace velmora
