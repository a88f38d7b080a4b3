// The library's output modes (VelmoraStereoSetOutputMode) as the demo host
// names them on its command line, in its settings file and in its help, with
// the display each is for. Pure functions, callable from any thread.
#pragma once

#include <velmora/velmora.h>

#include <cstdint>
#include <optional>
#include <string>

namespace velmora::play {

// The values of VelmoraStereoSetOutputMode.
enum class OutputMode : int32_t {
  kPageFlip = VELMORA_OUTPUT_PAGE_FLIP,
  kEye = VELMORA_OUTPUT_EYE,
  kAnaglyph = VELMORA_OUTPUT_ANAGLYPH,
  kRows = VELMORA_OUTPUT_ROWS,
  kColumns = VELMORA_OUTPUT_COLUMNS,
  kCheckerboard = VELMORA_OUTPUT_CHECKERBOARD,
  kSideBySide = VELMORA_OUTPUT_SIDE_BY_SIDE,
  kTopBottom = VELMORA_OUTPUT_TOP_BOTTOM,
  k2D = VELMORA_OUTPUT_2D,
};

// "pageflip", "eye", "anaglyph", "rows", "columns", "checkerboard", "sbs",
// "tab", "2d".
const char* OutputModeName(OutputMode mode);
std::optional<OutputMode> OutputModeFromName(const std::string& name);

// The display a mode is for ("active shutter glasses, emitter in step", ...),
// short enough for one line of --help.
const char* OutputModeDisplay(OutputMode mode);

// The mode after `mode`, in the order above, back to page flip after 2d
// (the o key).
OutputMode NextOutputMode(OutputMode mode);

}  // namespace velmora::play
