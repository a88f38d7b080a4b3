# What the subtitles are drawn with (src/subtitle): libass, through
# pkg-config (the imported target PkgConfig::LIBASS), and the font the build
# bundles for the families the system lacks (subtitle_font.h).
#   Linux    Debian's libass-dev; no bundled font (fontconfig finds the
#            system's)
#   Windows  libass with FreeType, FriBidi and HarfBuzz cross-built from
#            Debian 13's sources by scripts/build-libass-mingw into
#            VELMORA_LIBASS_PREFIX (DirectWrite finds the system's fonts),
#            and VELMORA_SUBTITLE_FONT embedded in the DLL
set(VELMORA_LIBASS_PREFIX "" CACHE PATH
  "Prefix of the libass cross build (Windows: scripts/build-libass-mingw)")
set(velmora_default_font "")
if(WIN32)
  set(velmora_default_font /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf)
endif()
set(VELMORA_SUBTITLE_FONT "${velmora_default_font}" CACHE FILEPATH
  "A font file embedded in the library for subtitles (empty: none)")
set(VELMORA_SUBTITLE_FONT_FAMILY "DejaVu Sans" CACHE STRING
  "The family name of VELMORA_SUBTITLE_FONT")

if(WIN32)
  if(NOT EXISTS "${VELMORA_LIBASS_PREFIX}/lib/pkgconfig/libass.pc")
    message(FATAL_ERROR "no libass cross build in VELMORA_LIBASS_PREFIX '${VELMORA_LIBASS_PREFIX}'")
  endif()
  set(ENV{PKG_CONFIG_LIBDIR} "$ENV{PKG_CONFIG_LIBDIR}:${VELMORA_LIBASS_PREFIX}/lib/pkgconfig")
  list(APPEND CMAKE_FIND_ROOT_PATH "${VELMORA_LIBASS_PREFIX}")
endif()
pkg_check_modules(LIBASS REQUIRED IMPORTED_TARGET libass)
message(STATUS "libass: ${LIBASS_VERSION}")

# subtitle_font.cpp: the bytes of VELMORA_SUBTITLE_FONT, or none.
set(VELMORA_SUBTITLE_FONT_SOURCE ${PROJECT_BINARY_DIR}/generated/subtitle_font.cpp)
if(VELMORA_SUBTITLE_FONT)
  if(NOT EXISTS "${VELMORA_SUBTITLE_FONT}")
    message(FATAL_ERROR "VELMORA_SUBTITLE_FONT '${VELMORA_SUBTITLE_FONT}' is missing (Debian: fonts-dejavu-core)")
  endif()
  file(READ "${VELMORA_SUBTITLE_FONT}" velmora_font_hex HEX)
  string(REGEX REPLACE "(..)" "0x\\1," velmora_font_bytes "${velmora_font_hex}")
  string(REGEX REPLACE "(([^,]*,){24})" "\\1\n" velmora_font_bytes "${velmora_font_bytes}")
  set(velmora_font_body "const unsigned char kFont[] = {\n${velmora_font_bytes}\n};\n}  // namespace\n\nBundledFont BundledSubtitleFont() {\n  return BundledFont{kFont, sizeof kFont, \"${VELMORA_SUBTITLE_FONT_FAMILY}\"};\n}")
  unset(velmora_font_hex)
  unset(velmora_font_bytes)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${VELMORA_SUBTITLE_FONT}")
else()
  set(velmora_font_body "}  // namespace\n\nBundledFont BundledSubtitleFont() { return {}; }")
endif()
file(CONFIGURE OUTPUT ${VELMORA_SUBTITLE_FONT_SOURCE} CONTENT
  "// Made by cmake/subtitles.cmake from VELMORA_SUBTITLE_FONT.\n#include \"subtitle/subtitle_font.h\"\n\nnamespace velmora {\nnamespace {\n${velmora_font_body}\n\n}  // namespace velmora\n" @ONLY)
unset(velmora_font_body)
