// Conversion of UTF-16 paths and device names to the system's narrow
// encoding (UTF-8 on Linux, the ANSI code page on Windows), for FFmpeg and
// the serial device.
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
// the result cannot be computed: on Linux, the text holds an unpaired
// surrogate (Windows converts one to the code page's default character).
std::string NarrowString(const std::u16string& wide);

}  // namespace velmora
