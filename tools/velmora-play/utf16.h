// UTF-8 to UTF-16 conversion for the text arguments the library takes, and
// back for the texts it gives (its error messages).
#pragma once

#include <optional>
#include <string>

namespace velmora::play {

// Converts UTF-8 text to UTF-16; code points above U+FFFF become surrogate
// pairs. Returns nothing for text that is not valid UTF-8 (stray continuation
// bytes, truncated or overlong sequences, encoded surrogates, values above
// U+10FFFF), so a garbled path is reported instead of opened as another name.
std::optional<std::u16string> Utf8ToUtf16(const std::string& text);

// Converts UTF-16 text to UTF-8; a surrogate without its partner becomes
// U+FFFD.
std::string Utf16ToUtf8(const std::u16string& text);

}  // namespace velmora::play
