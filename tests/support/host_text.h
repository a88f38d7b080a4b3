// UTF-16 text for the public functions. Their VelmoraChar is char16_t on
// Linux and wchar_t on Windows, both 16-bit code units: tests write their
// texts as char16_t and pass them through HostText.
#pragma once

#include <velmora/velmora.h>

namespace velmora::test {

static_assert(sizeof(VelmoraChar) == sizeof(char16_t), "UTF-16 code units");

inline const VelmoraChar* HostText(const char16_t* text) {
  return reinterpret_cast<const VelmoraChar*>(text);
}

}  // namespace velmora::test
