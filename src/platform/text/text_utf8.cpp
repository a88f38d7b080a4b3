// UTF-16 to UTF-8. The size is computed first, as the system conversion does;
// an unpaired surrogate makes the size uncomputable.
#include <cstddef>
#include <cstdint>
#include <stdexcept>

#include "platform/text/text.h"

namespace velmora {
namespace {

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Decodes the code point at `i`, advancing `i`; returns false on an unpaired
// surrogate.
bool NextCodePoint(const std::u16string& s, size_t& i, uint32_t& cp) {
  const char16_t c = s[i++];
  if (IsHighSurrogate(c)) {
    if (i >= s.size() || !IsLowSurrogate(s[i])) return false;
    cp = 0x10000u + ((uint32_t(c) - 0xD800u) << 10) + (uint32_t(s[i++]) - 0xDC00u);
    return true;
  }
  if (IsLowSurrogate(c)) return false;
  cp = c;
  return true;
}

size_t Utf8Length(uint32_t cp) { return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4; }

}  // namespace

std::string NarrowString(const std::u16string& wide) {
  size_t size = 0;
  uint32_t cp = 0;
  for (size_t i = 0; i < wide.size();) {
    if (!NextCodePoint(wide, i, cp)) throw std::runtime_error(kConversionSizeError);
    size += Utf8Length(cp);
  }

  std::string narrow;
  narrow.reserve(size);
  for (size_t i = 0; i < wide.size();) {
    NextCodePoint(wide, i, cp);
    switch (Utf8Length(cp)) {
      case 1:
        narrow += char(cp);
        break;
      case 2:
        narrow += char(0xC0 | (cp >> 6));
        narrow += char(0x80 | (cp & 0x3F));
        break;
      case 3:
        narrow += char(0xE0 | (cp >> 12));
        narrow += char(0x80 | ((cp >> 6) & 0x3F));
        narrow += char(0x80 | (cp & 0x3F));
        break;
      default:
        narrow += char(0xF0 | (cp >> 18));
        narrow += char(0x80 | ((cp >> 12) & 0x3F));
        narrow += char(0x80 | ((cp >> 6) & 0x3F));
        narrow += char(0x80 | (cp & 0x3F));
        break;
    }
  }
  // The text ends at its first terminator, as a NUL-terminated result would.
  const size_t nul = narrow.find('\0');
  if (nul != std::string::npos) narrow.resize(nul);
  return narrow;
}

}  // namespace velmora
