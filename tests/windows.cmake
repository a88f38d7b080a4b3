# The Windows suites: cross-compiled, each run whole under Wine by ctest
# (CMAKE_CROSSCOMPILING_EMULATOR). GoogleTest is built from Debian's source
# package with the cross compiler.
#
# What runs on Windows: every suite of tests/ with the Windows backends in
# place of the Linux ones (the *_win32, *_d3d9 and *_winmm tests stand for the
# *_posix, *_sdl and UTF-8 ones), except the files below, which rely on
# facilities that only Linux has here.
set(VELMORA_TESTS_NOT_ON_WINDOWS
  # Pseudo-terminals opened by the test itself; on Windows the serial tests
  # use COM1, which the test script maps to a pty (support/com_port_win32.cpp).
  support/pty\\.cpp
  api/stereo_control_page_flip_test\\.cpp
  emitter/emitter_port_real_test\\.cpp
  # The ffmpeg command line through a POSIX shell (media/make_media_win32.cpp
  # starts it through Wine instead).
  media/make_media\\.cpp
  # A POSIX-socket HTTP server.
  support/loopback_http_server\\.cpp
  # A PulseAudio server of the test's own (on Windows the sound server is
  # scripts/test-windows').
  support/sound_server\\.cpp
  engine/player_http_test\\.cpp
  # nm on the shared object (api/exports_win32_test.cpp reads the DLL's
  # export table instead).
  api/null_handle_test\\.cpp
  # SDL's dummy audio driver (platform/wave_out_winmm_real_test.cpp plays
  # through the system's waveform audio instead).
  platform/wave_out_observer_real_test\\.cpp
  # UTF-8 as the narrow encoding (platform/text_win32_test.cpp checks
  # the ANSI code page).
  platform/text_test\\.cpp
  # The X11 demo host, run with ptys, xwd and SDL drivers; velmora-play.exe is
  # run end to end by scripts/test-windows. Its portable parts' tests (options,
  # file-name tags, settings, title) run here.
  host/.*_real_test\\.cpp
  host/controls_test\\.cpp
  host/utf16_test\\.cpp
  host/install_test\\.cpp
  host/velmora_play_test\\.cpp
  host/movie_probe_test\\.cpp
  host/library_error_test\\.cpp
  # The reliability suites: ptys, POSIX sockets, /proc counters, X11 windows
  # and SDL drivers (they run in the Linux plain and sanitizer builds).
  reliability/.*)

set(VELMORA_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources")
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
add_subdirectory(${VELMORA_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
# googletest makes the GTest:: aliases itself.
foreach(target gtest gtest_main gmock gmock_main)
  target_compile_options(${target} PRIVATE -Wno-error)

endforeach()
set(VELMORA_TEST_PLATFORM_LIBS ws2_32)

# One ctest test per suite program: every start of a Windows program under
# Wine costs time, so each suite runs whole.
# The platform layers' real suite runs with the run's PulseAudio server
# (PULSE_SERVER, set by scripts/test-windows), and its waveform-audio tests
# run once more without a sound server (waveOutOpen finds no device).
function(velmora_add_wine_test name)
  set(properties ${ARGN})
  list(FIND properties TIMEOUT at)
  if(at GREATER -1)
    math(EXPR value "${at} + 1")
    list(REMOVE_AT properties ${at} ${value})
  endif()
  if(name STREQUAL "velmora_platform_real_tests")
    add_test(NAME ${name}_no_device COMMAND ${name} --gtest_color=no --gtest_filter=*WaveOut*)
    set_tests_properties(${name}_no_device PROPERTIES ${properties} TIMEOUT 900
      ENVIRONMENT "VELMORA_TEST_SOUND=none;PULSE_SERVER=unix:/nonexistent/velmora-no-sound")
    add_test(NAME ${name}_null_sink COMMAND ${name} --gtest_color=no)
    set_tests_properties(${name}_null_sink PROPERTIES ${properties} TIMEOUT 900
      ENVIRONMENT "VELMORA_TEST_SOUND=pulse")
    return()
  endif()
  add_test(NAME ${name} COMMAND ${name} --gtest_color=no)
  set_tests_properties(${name} PROPERTIES ${properties} TIMEOUT 900)
endfunction()
