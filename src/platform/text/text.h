// Conversion of UTF-16 paths and device names to the system's narrow
// encoding (UTF-8 on Linux, the ANSI code page on Windows), for FFmpeg and
// the serial device, and of the system's narrow texts (its error messages,
// FFmpeg's) back to UTF-16, for the host.
//
// Threading: pure functions, callable from any thread.
#pragma once

#include <cstddef>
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

// Converts `narrow` (the narrow encoding, as the system's and FFmpeg's texts
// come) to UTF-16. Never throws for the text itself: on Linux each byte that
// is not part of well-formed UTF-8 becomes U+FFFD; on Windows the code page
// maps every byte. The text ends at its first terminator.
std::u16string WideString(const std::string& narrow);

// True when `text` holds a surrogate without its partner: a text that is
// not UTF-16 (the narrow conversion refuses it on Linux; Windows' turns the
// surrogate into the code page's default character).
inline bool HasUnpairedSurrogate(const std::u16string& text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c >= 0xDC00 && c <= 0xDFFF) return true;
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return true;
      ++i;
    }
  }
  return false;
}

}  // namespace velmora
