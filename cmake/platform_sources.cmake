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

# Test sources (the suites' *_test.cpp files and tests/support, tests/fakes):
# those named for a platform's backend run only there, and on Windows the
# files in VELMORA_TESTS_NOT_ON_WINDOWS (set by tests/windows.cmake) are left
# out.
#   velmora_select_platform_tests(LIST_VARIABLE)
function(velmora_select_platform_tests var)
  set(files ${${var}})
  if(WIN32)
    list(FILTER files EXCLUDE REGEX "_(sdl|posix|std|utf8|x11)(_real)?_test\\.cpp$")
    foreach(excluded ${VELMORA_TESTS_NOT_ON_WINDOWS})
      list(FILTER files EXCLUDE REGEX "/tests/${excluded}$")
    endforeach()
  else()
    list(FILTER files EXCLUDE REGEX "_(win32|d3d9|winmm)(_real)?_test\\.cpp$")
  endif()
  set(${var} ${files} PARENT_SCOPE)
endfunction()
