# The makers of the spatial (MV-HEVC) fixtures (media/fixtures.h,
# media/make-spatial): x265 with multiview coding and an ffmpeg of 7.1 or
# later, which muxes the second layer. With the bundled FFmpeg they are its
# ffmpeg program and scripts/build-x265's x265; other builds are given them
# (the Windows build by scripts/test-windows) or make no spatial fixtures.
# Sets VELMORA_SPATIAL_X265 and VELMORA_SPATIAL_FFMPEG (empty: none).
set(VELMORA_TEST_X265 "" CACHE FILEPATH "x265 with multiview coding, for the spatial fixtures")
set(VELMORA_TEST_SPATIAL_FFMPEG "" CACHE FILEPATH
  "ffmpeg 7.1 or later, for the spatial fixtures")
set(VELMORA_SPATIAL_X265 "${VELMORA_TEST_X265}")
set(VELMORA_SPATIAL_FFMPEG "${VELMORA_TEST_SPATIAL_FFMPEG}")
if(VELMORA_FFMPEG_TOOL_PREFIX AND NOT VELMORA_SPATIAL_FFMPEG)
  set(VELMORA_SPATIAL_FFMPEG "${VELMORA_FFMPEG_TOOL_PREFIX}/bin/ffmpeg")
endif()
if(VELMORA_FFMPEG_TOOL_PREFIX AND NOT VELMORA_SPATIAL_X265)
  # Made once per version and script; afterwards this only names it.
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    ${PROJECT_SOURCE_DIR}/scripts/build-x265)
  execute_process(COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/build-x265
    OUTPUT_VARIABLE VELMORA_SPATIAL_X265 RESULT_VARIABLE result
    OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "the spatial fixtures' x265: scripts/build-x265 failed")
  endif()
endif()
