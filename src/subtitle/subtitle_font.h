// The font the build bundles for subtitles, for the families the system
// does not have: none on Linux (fontconfig finds the system's), one embedded
// in the Windows DLL (made by CMake from VELMORA_SUBTITLE_FONT into the
// build tree's subtitle_font.cpp).
//
// Constant data: any thread.
#pragma once

#include <cstddef>

namespace velmora {

struct BundledFont {
  const unsigned char* data = nullptr;  // the font file's bytes; null: none bundled
  size_t size = 0;
  const char* family = nullptr;  // its family name
};

BundledFont BundledSubtitleFont();

}  // namespace velmora
