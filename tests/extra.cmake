# The demo host's tests: its window-free parts are compiled in, the end-to-end
# tests run the velmora-play program itself. On Windows only the portable
# parts' tests run (options, file-name tags, aspect, settings); tests/windows.cmake
# leaves out the rest of tests/host.
set(VELMORA_PLAY_DIR ${PROJECT_SOURCE_DIR}/tools/velmora-play)
set(VELMORA_PLAY_SOURCES
  ${VELMORA_PLAY_DIR}/aspect.cpp
  ${VELMORA_PLAY_DIR}/controls.cpp
  ${VELMORA_PLAY_DIR}/options.cpp
  ${VELMORA_PLAY_DIR}/output_mode.cpp
  ${VELMORA_PLAY_DIR}/layout.cpp
  ${VELMORA_PLAY_DIR}/library_error.cpp
  ${VELMORA_PLAY_DIR}/hevc_layers.cpp
  ${VELMORA_PLAY_DIR}/settings.cpp
  ${VELMORA_PLAY_DIR}/title.cpp
  ${VELMORA_PLAY_DIR}/utf16.cpp
  ${VELMORA_PLAY_DIR}/settings_path_posix.cpp
  ${VELMORA_PLAY_DIR}/settings_path_win32.cpp
  ${VELMORA_PLAY_DIR}/settings_file_posix.cpp
  ${VELMORA_PLAY_DIR}/settings_file_win32.cpp)
if(NOT WIN32)
  list(APPEND VELMORA_PLAY_SOURCES
    ${VELMORA_PLAY_DIR}/keys_x11.cpp
    ${VELMORA_PLAY_DIR}/movie_probe.cpp)
endif()
velmora_select_platform_sources(VELMORA_PLAY_SOURCES)

foreach(suite velmora_host_tests velmora_host_real_tests)
  if(NOT TARGET ${suite})
    continue()
  endif()
  target_sources(${suite} PRIVATE ${VELMORA_PLAY_SOURCES})
  target_include_directories(${suite} PRIVATE ${VELMORA_PLAY_DIR})
  if(WIN32)
    continue()
  endif()
  find_package(X11 REQUIRED)
  target_sources(${suite} PRIVATE
    ${CMAKE_CURRENT_SOURCE_DIR}/host/play_process.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/host/screenshot.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/host/window_probe.cpp)
  # Xfixes: the pointer's current image, to see it hidden; zlib: the
  # screenshots' PNG files.
  find_package(ZLIB REQUIRED)
  target_link_libraries(${suite} PRIVATE X11::X11 X11::Xfixes ZLIB::ZLIB)
  target_compile_definitions(${suite} PRIVATE
    CMAKE_COMMAND_PATH="${CMAKE_COMMAND}")
  if(TARGET velmora-play)
    add_dependencies(${suite} velmora-play)
    target_compile_definitions(${suite} PRIVATE VELMORA_PLAY_PATH="$<TARGET_FILE:velmora-play>")
  else()
    target_compile_definitions(${suite} PRIVATE VELMORA_PLAY_PATH="")
  endif()
endforeach()

include(GNUInstallDirs)
if(TARGET velmora_host_tests AND NOT WIN32)
  target_compile_definitions(velmora_host_tests PRIVATE
    VELMORA_INSTALL_LIBDIR="${CMAKE_INSTALL_LIBDIR}" VELMORA_SANITIZE="${VELMORA_SANITIZE}")
endif()
