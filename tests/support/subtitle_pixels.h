// Reading subtitles back from a window's pixels (0xRRGGBB, row by row): the
// box around the pixels of a kind (bright text, a colour) in a part of the
// window, the runs of columns that hold any, and the picture number the
// subtitle fixtures write at the top left (media/fixtures.h).
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <vector>

namespace velmora::test {

// Columns x0..x1-1, rows y0..y1-1; empty when x0 >= x1.
struct PixelBox {
  int32_t x0 = 0;
  int32_t y0 = 0;
  int32_t x1 = 0;
  int32_t y1 = 0;
  int32_t count = 0;  // pixels of the kind inside

  bool Empty() const { return count == 0; }
  int32_t Width() const { return x1 - x0; }
  int32_t Height() const { return y1 - y0; }
};

std::ostream& operator<<(std::ostream& os, const PixelBox& box);

using PixelKind = std::function<bool(uint32_t rgb)>;

// Every channel above 150: white text or boxes.
bool IsBright(uint32_t rgb);
// Red and green above 150, blue below 100.
bool IsYellow(uint32_t rgb);
// Red above 150, green and blue below 100 (the left view's part of a white
// subtitle in red/cyan).
bool IsRedOnly(uint32_t rgb);
// Green and blue above 150, red below 100.
bool IsCyanOnly(uint32_t rgb);

struct WindowPixels {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint32_t> pixels;
};

// The box around the pixels of `kind` in columns [x0, x1) of the window,
// leaving out its top-left corner (the fixtures' picture number).
PixelBox BoxOf(const WindowPixels& window, const PixelKind& kind, int32_t x0, int32_t x1);
// How many runs of columns of [x0, x1) hold pixels of `kind`, runs closer
// than `gap` columns counting as one.
int32_t ColumnRuns(const WindowPixels& window, const PixelKind& kind, int32_t x0, int32_t x1,
                   int32_t gap = 8);
// The number of the fixture picture shown, from the grey at window pixel
// (1, 1); -1 when that pixel is not grey.
int32_t PictureNumber(const WindowPixels& window);

}  // namespace velmora::test
