// UTF-16 to the system's ANSI code page with WideCharToMultiByte. The size
// including the terminator is asked for first; 0 means it cannot be
// computed. Characters the code page lacks become its default character, as
// the system converts them.
#include <windows.h>

#include <stdexcept>
#include <vector>

#include "platform/text/text.h"

namespace velmora {

std::string NarrowString(const std::u16string& wide) {
  // u16string's storage is NUL-terminated, so the length -1 form reads to the
  // first terminator, as it would for the caller's C string.
  const auto* text = reinterpret_cast<const wchar_t*>(wide.c_str());
  const int size = WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 0) throw std::runtime_error(kConversionSizeError);
  std::vector<char> narrow(size_t(size), '\0');
  WideCharToMultiByte(CP_ACP, 0, text, -1, narrow.data(), size, nullptr, nullptr);
  return std::string(narrow.data());
}

}  // namespace velmora
