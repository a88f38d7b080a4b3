/*
 * Keeps each output mode's name and display text in one table, which the lookups in both
 * directions search from the start. Stepping to the next mode uses the enum's numbers and takes
 * only the count from the table.
 */
#include "output_mode.h"

#include <array>

namespace velmora::play {

namespace {

struct Mode {
  OutputMode mode;
  const char* name;
  const char* display;
};

constexpr std::array<Mode, 9> kModes = {{
    {OutputMode::kPageFlip, "pageflip", "active shutter glasses, emitter in step"},
    {OutputMode::kEye, "eye", "a plain screen: one eye's view, steady"},
    {OutputMode::kAnaglyph, "anaglyph", "red/cyan glasses (Dubois' colour anaglyph)"},
    {OutputMode::kRows, "rows", "passive 3D monitors: alternate screen rows"},
    {OutputMode::kColumns, "columns", "column-interleaved 3D displays"},
    {OutputMode::kCheckerboard, "checkerboard", "checkerboard 3D displays (DLP 3D)"},
    {OutputMode::kSideBySide, "sbs", "3D TVs taking side-by-side input"},
    {OutputMode::kTopBottom, "tab", "3D TVs taking top/bottom input"},
    {OutputMode::k2D, "2d", "2D movies: the whole picture, unsplit"},
}};

const Mode& Find(OutputMode mode) {
  for (const Mode& m : kModes) {
    if (m.mode == mode) return m;
  }
  // A value outside the table reads as page flip, so callers get a valid string, not null.
  return kModes[0];
}

}  // namespace

const char* OutputModeName(OutputMode mode) { return Find(mode).name; }

std::optional<OutputMode> OutputModeFromName(const std::string& name) {
  for (const Mode& m : kModes) {
    // Compares the text exactly, case included: "SBS" finds nothing.
    if (name == m.name) return m.mode;
  }
  return std::nullopt;
}

const char* OutputModeDisplay(OutputMode mode) { return Find(mode).display; }

OutputMode NextOutputMode(OutputMode mode) {
  // Needs the library's constants to run from 0 to 8 without gaps: 8 + 1 = 9, and 9 % 9 is 0. A
  // new mode needs its table row too, or the wrap comes too early.
  return OutputMode((int32_t(mode) + 1) % int32_t(kModes.size()));
}

}  // namespace velmora::play
