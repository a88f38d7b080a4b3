# Platform backends: each layer under src/platform builds one backend, chosen
# by an option whose default is the platform's own. Every layer's folder
# follows one pattern:
#
#   src/platform/<layer>/<layer>.h            the contract (interface, threading rules)
#   src/platform/<layer>/<layer>.cpp          the door: the factory hook tests swap, the
#                                             built backend, any observer
#   src/platform/<layer>/<layer>_backends.h   the backends' constructors, for the door
#   src/platform/<layer>/<layer>_<backend>.cpp  one file per backend
#   src/platform/<layer>/<layer>_<helper>.h     a helper the layer's backends share
#                                               (wave_out_registry.h)
#
# The doors share their shape (lock, factory hook, making) through
# src/platform/layer_door.h, a header-only helper the table does not list
# (nor the layers' own helper headers).
# The event and text layers have no door nor <layer>_backends.h: nothing swaps
# their one backend per platform. src/platform/sdl and src/platform/x11 are no
# layers but helpers shared by backends; a backend that uses them lists them
# among its files below.
#
# The table of backends, one row each: the layer, the backend's name, the
# platform it is the default of, its files (below src/platform/; the host's
# below tools/velmora-play/). The door of
# a layer sees its choice as VELMORA_<LAYER>_<BACKEND>. The demo host's
# platform files (its window, keys and paths, as layer "host") are chosen by
# the platform alone, without an option.
# The layer names are the options' (waveout: VELMORA_WAVEOUT_BACKEND, whose files
# are in wave_out/).
get_filename_component(VELMORA_TREE ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)
set(VELMORA_LAYERS "")
set(VELMORA_BACKEND_FILES "")
function(velmora_backend layer backend platform)
  set(folder ${VELMORA_TREE}/src/platform)
  if(layer STREQUAL "host")
    set(folder ${VELMORA_TREE}/tools/velmora-play)
  endif()
  set(files "")
  foreach(file ${ARGN})
    list(APPEND files ${folder}/${file})
  endforeach()
  if(NOT layer STREQUAL "host" AND NOT layer IN_LIST VELMORA_LAYERS)
    set(VELMORA_LAYERS ${VELMORA_LAYERS} ${layer} PARENT_SCOPE)
  endif()
  set(VELMORA_${layer}_BACKENDS ${VELMORA_${layer}_BACKENDS} ${backend} PARENT_SCOPE)
  set(VELMORA_${layer}_${platform}_DEFAULT ${backend} PARENT_SCOPE)
  set(VELMORA_${layer}_${backend}_FILES ${files} PARENT_SCOPE)
  set(VELMORA_BACKEND_FILES ${VELMORA_BACKEND_FILES} ${files} PARENT_SCOPE)
endfunction()

#               layer    backend platform  files
velmora_backend(display  sdl     linux     display/display_sdl.cpp sdl/sdl_lock.cpp x11/x11_window.cpp)
velmora_backend(display  d3d9    windows   display/display_d3d9.cpp)
velmora_backend(waveout  sdl     linux     wave_out/wave_out_sdl.cpp sdl/sdl_lock.cpp)
velmora_backend(waveout  winmm   windows   wave_out/wave_out_winmm.cpp)
velmora_backend(serial   posix   linux     serial/serial_posix.cpp)
velmora_backend(serial   win32   windows   serial/serial_win32.cpp)
velmora_backend(event    std     linux     event/event_std.cpp)
velmora_backend(event    win32   windows   event/event_win32.cpp)
velmora_backend(text     utf8    linux     text/text_utf8.cpp)
velmora_backend(text     win32   windows   text/text_win32.cpp)
velmora_backend(host     x11     linux     host_window_x11.cpp keys_x11.cpp program_dir_posix.cpp
                                           settings_path_posix.cpp settings_file_posix.cpp)
velmora_backend(host     win32   windows   host_window_win32.cpp keys_win32.cpp
                                           program_dir_win32.cpp settings_path_win32.cpp
                                           settings_file_win32.cpp)
list(REMOVE_DUPLICATES VELMORA_BACKEND_FILES)

set(platform linux)
if(WIN32)
  set(platform windows)
endif()
set(VELMORA_CHOSEN_BACKENDS "")
set(VELMORA_CHOSEN_BACKEND_FILES ${VELMORA_host_${VELMORA_host_${platform}_DEFAULT}_FILES})
set(VELMORA_BACKEND_DEFINITIONS "")
foreach(layer ${VELMORA_LAYERS})
  string(TOUPPER ${layer} LAYER)
  set(VELMORA_${LAYER}_BACKEND ${VELMORA_${layer}_${platform}_DEFAULT}
    CACHE STRING "Backend of the ${layer} layer")
  set_property(CACHE VELMORA_${LAYER}_BACKEND PROPERTY STRINGS ${VELMORA_${layer}_BACKENDS})
  set(chosen ${VELMORA_${LAYER}_BACKEND})
  if(NOT chosen IN_LIST VELMORA_${layer}_BACKENDS)
    message(FATAL_ERROR "VELMORA_${LAYER}_BACKEND: '${chosen}' is none of ${VELMORA_${layer}_BACKENDS}")
  endif()
  list(APPEND VELMORA_CHOSEN_BACKENDS ${chosen})
  list(APPEND VELMORA_CHOSEN_BACKEND_FILES ${VELMORA_${layer}_${chosen}_FILES})
  string(TOUPPER ${chosen} CHOSEN)
  list(APPEND VELMORA_BACKEND_DEFINITIONS VELMORA_${LAYER}_${CHOSEN})
endforeach()
list(REMOVE_DUPLICATES VELMORA_CHOSEN_BACKENDS)
unset(platform)

# Keeps of LIST_VARIABLE's files those the table names for the chosen
# backends, and every file the table does not name: the library's sources,
# the fuzz target's, the demo host's.
#   velmora_select_platform_sources(LIST_VARIABLE)
function(velmora_select_platform_sources var)
  set(files "")
  foreach(file ${${var}})
    if(NOT file IN_LIST VELMORA_BACKEND_FILES OR file IN_LIST VELMORA_CHOSEN_BACKEND_FILES)
      list(APPEND files ${file})
    endif()
  endforeach()
  set(${var} ${files} PARENT_SCOPE)
endfunction()

# Test sources (the suites' *_test.cpp files and tests/support, tests/fakes):
# a file named for a backend of the table (*_<backend>[_real]_test.cpp,
# support/*_<backend>.cpp) builds when some layer chose that backend. On
# Windows the files in VELMORA_TESTS_NOT_ON_WINDOWS (set by tests/windows.cmake)
# are left out.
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
