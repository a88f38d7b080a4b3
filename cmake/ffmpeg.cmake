# The FFmpeg the library builds against (the imported target
# PkgConfig::FFMPEG):
#   Windows  cross-built by scripts/build-ffmpeg-mingw into
#            VELMORA_FFMPEG_PREFIX
#   Linux    VELMORA_FFMPEG=system: the distribution's packages (Debian 12:
#            5.1); VELMORA_FFMPEG=bundled: FFmpeg 7.1 from Debian 13's
#            source, built once into the build cache by scripts/build-ffmpeg
#            (or the prefix given as VELMORA_FFMPEG_PREFIX)
# VELMORA_FFMPEG_TOOL_PREFIX is then the prefix whose bin/ffmpeg the spatial
# test fixtures are muxed with (empty: none, with system FFmpeg).
set(VELMORA_FFMPEG "system" CACHE STRING "FFmpeg to build against: system or bundled")
set_property(CACHE VELMORA_FFMPEG PROPERTY STRINGS system bundled)
set(VELMORA_FFMPEG_PREFIX "" CACHE PATH
  "Prefix of the FFmpeg build (Windows: the cross build; Linux with bundled: instead of scripts/build-ffmpeg)")
set(VELMORA_FFMPEG_TOOL_PREFIX "")

if(WIN32)
  set(ENV{PKG_CONFIG_LIBDIR} "${VELMORA_FFMPEG_PREFIX}/lib/pkgconfig")
  set(ENV{PKG_CONFIG_PATH} "")
  list(APPEND CMAKE_FIND_ROOT_PATH "${VELMORA_FFMPEG_PREFIX}")
  set(velmora_ffmpeg_choice "windows:${VELMORA_FFMPEG_PREFIX}")
elseif(VELMORA_FFMPEG STREQUAL "bundled")
  set(prefix "${VELMORA_FFMPEG_PREFIX}")
  if(NOT prefix)
    # Made once per FFmpeg version and script; afterwards this only names it.
    # A changed script names another build: the configuration runs again.
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
      ${PROJECT_SOURCE_DIR}/scripts/build-ffmpeg)
    execute_process(COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/build-ffmpeg
      OUTPUT_VARIABLE prefix RESULT_VARIABLE result OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT result EQUAL 0)
      message(FATAL_ERROR "VELMORA_FFMPEG=bundled: scripts/build-ffmpeg failed")
    endif()
  endif()
  if(NOT EXISTS "${prefix}/lib/pkgconfig/libavcodec.pc")
    message(FATAL_ERROR "VELMORA_FFMPEG=bundled: no FFmpeg build in '${prefix}'")
  endif()
  # Its pkg-config files come first; everything else is the system's.
  set(ENV{PKG_CONFIG_PATH} "${prefix}/lib/pkgconfig:$ENV{PKG_CONFIG_PATH}")
  # Programs and the library built here find its libraries through their run
  # path, installed ones too.
  set(CMAKE_INSTALL_RPATH_USE_LINK_PATH ON)
  set(VELMORA_FFMPEG_TOOL_PREFIX "${prefix}")
  set(velmora_ffmpeg_choice "bundled:${prefix}")
elseif(VELMORA_FFMPEG STREQUAL "system")
  set(velmora_ffmpeg_choice "system")
else()
  message(FATAL_ERROR "VELMORA_FFMPEG: '${VELMORA_FFMPEG}' is neither system nor bundled")
endif()

# pkg-config's answers and the libraries found from them are cached; another
# choice asks again.
if(NOT "${velmora_ffmpeg_choice}" STREQUAL "${VELMORA_FFMPEG_CHOSEN}")
  get_cmake_property(cached CACHE_VARIABLES)
  foreach(name ${cached})
    if(name MATCHES "^(__pkg_config_checked_|pkgcfg_lib_)(FFMPEG|VELMORA_PLAY_FFMPEG)")
      unset(${name} CACHE)
    endif()
  endforeach()
  set(VELMORA_FFMPEG_CHOSEN "${velmora_ffmpeg_choice}" CACHE INTERNAL "")
endif()
pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET
  libavformat libavcodec libavdevice libavutil libswscale libswresample)
message(STATUS "FFmpeg: libavcodec ${FFMPEG_libavcodec_VERSION} (${velmora_ffmpeg_choice})")
