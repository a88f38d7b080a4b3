// A small writer of PGS streams (.sup files), the picture subtitles of
// Blu-ray, for fixtures: ffmpeg reads and decodes them, and makes DVD and
// DVB subtitles from them, but has no PGS encoder of its own.
//
// Each display set shows its objects from its time until the next set (one
// without objects clears the screen). Palette: index 0 transparent, 1
// opaque white, 2 opaque black, 3 opaque yellow.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace velmora::test {

struct PgsObject {
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> indices;  // width * height palette indices, row by row
};

struct PgsDisplaySet {
  int64_t ms = 0;
  std::vector<PgsObject> objects;
};

inline constexpr uint8_t kPgsTransparent = 0;
inline constexpr uint8_t kPgsWhite = 1;
inline constexpr uint8_t kPgsBlack = 2;
inline constexpr uint8_t kPgsYellow = 3;

// A width x height box of `fill` with a black border `border` pixels wide,
// at (x, y) of the canvas.
PgsObject PgsBox(int32_t x, int32_t y, int32_t width, int32_t height, uint8_t fill,
                 int32_t border = 2);

// The stream of these display sets on a canvas of width x height, as the
// bytes of a .sup file.
std::string PgsStream(int32_t width, int32_t height, const std::vector<PgsDisplaySet>& sets);

}  // namespace velmora::test
