# Platform backends: each layer under src/platform builds one backend, chosen
# by an option whose default is the platform's own. A file named
# <name>_<backend>.cpp in a layer's folder is that backend; the layer's other
# files (its header and its door, <layer>.cpp) build with every backend.
#
#   layer    option                    backends (default first: Linux, Windows)
#   display  VELMORA_DISPLAY_BACKEND   sdl, d3d9
#   waveout  VELMORA_WAVEOUT_BACKEND   sdl, winmm
#   serial   VELMORA_SERIAL_BACKEND    posix, win32
#   event    VELMORA_EVENT_BACKEND     std, win32
#   text     VELMORA_TEXT_BACKEND      utf8, win32
#
# The door of a layer sees its choice as VELMORA_<LAYER>_<BACKEND>.
set(VELMORA_LAYERS display waveout serial event text)
set(VELMORA_display_BACKENDS sdl d3d9)
set(VELMORA_waveout_BACKENDS sdl winmm)
set(VELMORA_serial_BACKENDS posix win32)
set(VELMORA_event_BACKENDS std win32)
set(VELMORA_text_BACKENDS utf8 win32)

set(VELMORA_CHOSEN_BACKENDS "")
set(VELMORA_BACKEND_DEFINITIONS "")
foreach(layer ${VELMORA_LAYERS})
  string(TOUPPER ${layer} LAYER)
  list(GET VELMORA_${layer}_BACKENDS 0 default)
  if(WIN32)
    list(GET VELMORA_${layer}_BACKENDS 1 default)
  endif()
  set(VELMORA_${LAYER}_BACKEND ${default} CACHE STRING "Backend of the ${layer} layer")
  set_property(CACHE VELMORA_${LAYER}_BACKEND PROPERTY STRINGS ${VELMORA_${layer}_BACKENDS})
  set(chosen ${VELMORA_${LAYER}_BACKEND})
  if(NOT chosen IN_LIST VELMORA_${layer}_BACKENDS)
    message(FATAL_ERROR "VELMORA_${LAYER}_BACKEND: '${chosen}' is none of ${VELMORA_${layer}_BACKENDS}")
  endif()
  list(APPEND VELMORA_CHOSEN_BACKENDS ${chosen})
  string(TOUPPER ${chosen} CHOSEN)
  list(APPEND VELMORA_BACKEND_DEFINITIONS VELMORA_${LAYER}_${CHOSEN})
endforeach()
list(REMOVE_DUPLICATES VELMORA_CHOSEN_BACKENDS)

# Library sources: each layer's chosen backend, the SDL helpers when a layer
# draws or plays through SDL, and the X11 window helpers (src/platform/x11)
# when the SDL display draws on Linux.
#   velmora_select_platform_sources(LIST_VARIABLE)
function(velmora_select_platform_sources var)
  set(files ${${var}})
  foreach(layer ${VELMORA_LAYERS})
    string(TOUPPER ${layer} LAYER)
    foreach(backend ${VELMORA_${layer}_BACKENDS})
      if(NOT backend STREQUAL VELMORA_${LAYER}_BACKEND)
        list(FILTER files EXCLUDE REGEX "/src/platform/${layer}/[^/]*_${backend}\\.cpp$")
      endif()
    endforeach()
  endforeach()
  if(NOT "sdl" IN_LIST VELMORA_CHOSEN_BACKENDS)
    list(FILTER files EXCLUDE REGEX "/src/platform/sdl/[^/]*$")
  endif()
  if(WIN32 OR NOT VELMORA_DISPLAY_BACKEND STREQUAL "sdl")
    list(FILTER files EXCLUDE REGEX "/src/platform/x11/[^/]*$")
  endif()
  set(${var} ${files} PARENT_SCOPE)
endfunction()

# Test sources (the suites' *_test.cpp files and tests/support, tests/fakes):
# a file named for a backend (*_<backend>[_real]_test.cpp, support/*_<backend>.cpp)
# builds when some layer chose that backend. On Windows the files in
# VELMORA_TESTS_NOT_ON_WINDOWS (set by tests/windows.cmake) are left out.
#   velmora_select_platform_tests(LIST_VARIABLE)
function(velmora_select_platform_tests var)
  set(files ${${var}})
  foreach(layer ${VELMORA_LAYERS})
    foreach(backend ${VELMORA_${layer}_BACKENDS})
      if(NOT backend IN_LIST VELMORA_CHOSEN_BACKENDS)
        list(FILTER files EXCLUDE REGEX "_${backend}(_real)?(_test)?\\.cpp$")
      endif()
    endforeach()
  endforeach()
  if(WIN32)
    foreach(excluded ${VELMORA_TESTS_NOT_ON_WINDOWS})
      list(FILTER files EXCLUDE REGEX "/tests/${excluded}$")
    endforeach()
  endif()
  set(${var} ${files} PARENT_SCOPE)
endfunction()

# The demo host's window, keys and settings path are the platform's own: X11
# and POSIX on Linux, Win32 on Windows (files named *_x11.cpp, *_posix.cpp and
# *_win32.cpp).
#   velmora_select_host_sources(LIST_VARIABLE)
function(velmora_select_host_sources var)
  set(files ${${var}})
  if(WIN32)
    list(FILTER files EXCLUDE REGEX "_(x11|posix)\\.cpp$")
  else()
    list(FILTER files EXCLUDE REGEX "_win32\\.cpp$")
  endif()
  set(${var} ${files} PARENT_SCOPE)
endfunction()
