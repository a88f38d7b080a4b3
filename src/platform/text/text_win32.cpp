// UTF-16 to the system's ANSI code page with WideCharToMultiByte, and back
// with MultiByteToWideChar. The size including the terminator is asked for
// first; 0 means it cannot be computed. Characters the code page lacks
// become its default character, as the system converts them.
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

std::u16string WideString(const std::string& narrow) {
  const char* text = narrow.c_str();
  const int size = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
  if (size <= 0) return std::u16string();
  std::vector<wchar_t> wide(size_t(size), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text, -1, wide.data(), size);
  return std::u16string(reinterpret_cast<const char16_t*>(wide.data()));
}

}  // namespace velmora
