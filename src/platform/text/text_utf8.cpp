// UTF-16 to UTF-8 and back. The size is computed first, as the system
// conversion does; an unpaired surrogate makes the size uncomputable. UTF-8
// that is not well formed comes back with U+FFFD in place of each bad byte.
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

constexpr char16_t kReplacement = 0xFFFD;

// Decodes the UTF-8 sequence at `i`, advancing `i` past it; false (and `i`
// past the first byte only) when it is not well formed: a stray or missing
// continuation byte, an overlong form, a surrogate or a value past U+10FFFF.
bool NextUtf8CodePoint(const std::string& s, size_t& i, uint32_t& cp) {
  const auto byte = [&](size_t at) { return uint32_t(static_cast<unsigned char>(s[at])); };
  const uint32_t lead = byte(i);
  size_t length = 0;
  uint32_t minimum = 0;
  if (lead < 0x80) {
    cp = lead;
    ++i;
    return true;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2;
    cp = lead & 0x1F;
    minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    cp = lead & 0x0F;
    minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    cp = lead & 0x07;
    minimum = 0x10000;
  } else {
    ++i;
    return false;
  }
  if (i + length > s.size()) {
    ++i;
    return false;
  }
  for (size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) {
      ++i;
      return false;
    }
    cp = (cp << 6) | (byte(i + k) & 0x3F);
  }
  if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++i;
    return false;
  }
  i += length;
  return true;
}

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

std::u16string WideString(const std::string& narrow) {
  std::u16string wide;
  wide.reserve(narrow.size());
  uint32_t cp = 0;
  for (size_t i = 0; i < narrow.size() && narrow[i] != '\0';) {
    if (!NextUtf8CodePoint(narrow, i, cp)) {
      wide += kReplacement;
    } else if (cp >= 0x10000) {
      wide += char16_t(0xD800 + ((cp - 0x10000) >> 10));
      wide += char16_t(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      wide += char16_t(cp);
    }
  }
  return wide;
}

}  // namespace velmora
