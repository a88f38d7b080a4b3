# Backends are chosen by file suffix: on Windows the Win32, Direct3D 9 and
# waveform-audio files, elsewhere the POSIX, SDL and standard-library ones.
#   velmora_select_platform_sources(LIST_VARIABLE)
function(velmora_select_platform_sources var)
  set(files ${${var}})
  if(WIN32)
    list(FILTER files EXCLUDE REGEX "(_(sdl|posix|std|utf8|x11)\\.cpp|/src/platform/sdl/[^/]*)$")
  else()
    list(FILTER files EXCLUDE REGEX "_(win32|d3d9|winmm)\\.cpp$")
  endif()
  set(${var} ${files} PARENT_SCOPE)
endfunction()
