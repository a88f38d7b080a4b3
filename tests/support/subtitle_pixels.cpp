/*
 * Classifies window pixels by fixed channel thresholds and measures where those of one kind lie.
 * BoxOf and ColumnRuns take the kind as a predicate, clamp the columns to the window and skip the
 * number corner, while PictureNumber reads a pixel inside that corner. They index pixels
 * unchecked, so it must hold width * height values.
 */
#include "support/subtitle_pixels.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace velmora::test {

namespace {

int Red(uint32_t rgb) { return int((rgb >> 16) & 0xFF); }
int Green(uint32_t rgb) { return int((rgb >> 8) & 0xFF); }
int Blue(uint32_t rgb) { return int(rgb & 0xFF); }

// The fixtures' picture number sits in the top-left 8 x 8 pixels of the
// picture, at most twice that on the window.
bool InNumberCorner(int32_t x, int32_t y) { return x < 24 && y < 20; }

}  // namespace

std::ostream& operator<<(std::ostream& os, const PixelBox& box) {
  return os << "[" << box.x0 << ".." << box.x1 << " x " << box.y0 << ".." << box.y1 << ", "
            << box.count << " px]";
}

bool IsBright(uint32_t rgb) { return Red(rgb) > 150 && Green(rgb) > 150 && Blue(rgb) > 150; }
bool IsYellow(uint32_t rgb) { return Red(rgb) > 150 && Green(rgb) > 150 && Blue(rgb) < 100; }
bool IsRedOnly(uint32_t rgb) { return Red(rgb) > 150 && Green(rgb) < 100 && Blue(rgb) < 100; }
bool IsCyanOnly(uint32_t rgb) { return Red(rgb) < 100 && Green(rgb) > 150 && Blue(rgb) > 150; }

PixelBox BoxOf(const WindowPixels& window, const PixelKind& kind, int32_t x0, int32_t x1) {
  // Starts inside out, so the first hit sets all four sides: a lone pixel at (30, 40) gives 30..31
  // x 40..41. With no hit it is reset below.
  PixelBox box{window.width, window.height, 0, 0, 0};
  x0 = std::max(x0, 0);
  x1 = std::min(x1, window.width);
  for (int32_t y = 0; y < window.height; ++y) {
    for (int32_t x = x0; x < x1; ++x) {
      if (InNumberCorner(x, y) || !kind(window.pixels[size_t(y) * size_t(window.width) + x])) {
        continue;
      }
      box.x0 = std::min(box.x0, x);
      box.y0 = std::min(box.y0, y);
      box.x1 = std::max(box.x1, x + 1);
      box.y1 = std::max(box.y1, y + 1);
      ++box.count;
    }
  }
  if (box.count == 0) box = PixelBox{};
  return box;
}

int32_t ColumnRuns(const WindowPixels& window, const PixelKind& kind, int32_t x0, int32_t x1,
                   int32_t gap) {
  int32_t runs = 0;
  // Far enough left that the first hit opens a run, yet x - last cannot overflow.
  int32_t last = -1000000;
  for (int32_t x = std::max(x0, 0); x < std::min(x1, window.width); ++x) {
    bool any = false;
    for (int32_t y = 0; y < window.height && !any; ++y) {
      any = !InNumberCorner(x, y) && kind(window.pixels[size_t(y) * size_t(window.width) + x]);
    }
    if (!any) continue;
    // With gap 8, hits in columns 30 and 38 are one run, in 30 and 39 two.
    if (x - last > gap) ++runs;
    last = x;
  }
  return runs;
}

// Rounding absorbs the loss to 8 bits: picture 50 shows as grey 116, which gives 49.8 and so 50.
int32_t PictureNumber(const WindowPixels& window) {
  if (window.width < 2 || window.height < 2) return -1;
  const uint32_t rgb = window.pixels[size_t(window.width) + 1];
  if (std::abs(Red(rgb) - Green(rgb)) > 6 || std::abs(Green(rgb) - Blue(rgb)) > 6) return -1;
  // Grey 16 + 2N of the studio range, shown as 2N * 255 / 219.
  return int32_t(std::lround(Green(rgb) * 219.0 / 255.0 / 2.0));
}

}  // namespace velmora::test
