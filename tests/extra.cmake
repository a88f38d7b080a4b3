# The demo host's tests: its window-free parts are compiled in, the end-to-end
# tests run the velmora-play program itself.
find_package(X11 REQUIRED)
set(VELMORA_PLAY_SOURCES
  ${PROJECT_SOURCE_DIR}/tools/velmora-play/options.cpp
  ${PROJECT_SOURCE_DIR}/tools/velmora-play/utf16.cpp
  ${PROJECT_SOURCE_DIR}/tools/velmora-play/controls.cpp)

foreach(suite velmora_host_tests velmora_host_real_tests)
  if(NOT TARGET ${suite})
    continue()
  endif()
  target_sources(${suite} PRIVATE ${VELMORA_PLAY_SOURCES}
    ${CMAKE_CURRENT_SOURCE_DIR}/host/play_process.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/host/window_probe.cpp)
  target_include_directories(${suite} PRIVATE ${PROJECT_SOURCE_DIR}/tools/velmora-play)
  target_link_libraries(${suite} PRIVATE X11::X11)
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
if(TARGET velmora_host_tests)
  target_compile_definitions(velmora_host_tests PRIVATE
    VELMORA_INSTALL_LIBDIR="${CMAKE_INSTALL_LIBDIR}" VELMORA_SANITIZE="${VELMORA_SANITIZE}")
endif()
