// Making and trimming drawn subtitles (subtitle_image.h).
#include "subtitle/subtitle_image.h"

#include <algorithm>
#include <cstring>

namespace velmora {

// A size of zero or less gives an empty image at (0, 0). Composite and DrawPicture count on this:
// with nothing visible, their left stays at the target's width and right at 0, so the width comes
// out negative.
SubtitleImage BlankSubtitleImage(int32_t x, int32_t y, int32_t width, int32_t height) {
  SubtitleImage image;
  if (width <= 0 || height <= 0) return image;
  image.x = x;
  image.y = y;
  image.width = width;
  image.height = height;
  image.pixels.assign(size_t(width) * size_t(height), 0);
  return image;
}

void FinishSubtitleImage(SubtitleImage& image) {
  if (image.width <= 0 || image.height <= 0 || image.pixels.empty()) {
    image = SubtitleImage{};
    return;
  }
  int32_t top = image.height;
  int32_t bottom = 0;
  int32_t left = image.width;
  int32_t right = 0;
  // Indexed by the untrimmed rows; a blank row keeps its pair (0, 0).
  std::vector<int32_t> spans(size_t(image.height) * 2, 0);
  for (int32_t y = 0; y < image.height; ++y) {
    const uint32_t* row = &image.pixels[size_t(y) * size_t(image.width)];
    int32_t begin = 0;
    while (begin < image.width && row[begin] == 0) ++begin;
    if (begin == image.width) continue;
    // The scan back from the right needs no bound: row[begin] holds something and stops it.
    int32_t end = image.width;
    while (row[end - 1] == 0) --end;
    spans[size_t(y) * 2] = begin;
    spans[size_t(y) * 2 + 1] = end;
    top = std::min(top, y);
    bottom = y + 1;
    left = std::min(left, begin);
    right = std::max(right, end);
  }
  if (top >= bottom) {
    image = SubtitleImage{};
    return;
  }
  // Only the rows and columns that hold something stay, moved to the front
  // in place: each row's new place is never after its old one.
  const int32_t width = right - left;
  const int32_t height = bottom - top;
  std::vector<int32_t> kept(size_t(height) * 2, 0);
  for (int32_t y = 0; y < height; ++y) {
    // Uses the old width, so image.width may change only after this loop.
    const size_t from = size_t(top + y) * size_t(image.width) + size_t(left);
    const size_t to = size_t(y) * size_t(width);
    if (from != to) {
      std::memmove(&image.pixels[to], &image.pixels[from], size_t(width) * sizeof(uint32_t));
    }
    const int32_t begin = spans[size_t(top + y) * 2];
    const int32_t end = spans[size_t(top + y) * 2 + 1];
    // A blank row between drawn ones stays (0, 0) instead of going negative by left.
    if (end > begin) {
      // Columns now count from the trimmed edge: with left 10, a span of [12, 20) becomes [2, 10).
      kept[size_t(y) * 2] = begin - left;
      kept[size_t(y) * 2 + 1] = end - left;
    }
  }
  // The image moves by what was cut off, so the remaining pixels stay at the same place of the
  // target.
  image.x += left;
  image.y += top;
  image.width = width;
  image.height = height;
  image.pixels.resize(size_t(width) * size_t(height));
  image.spans = std::move(kept);
}

}  // namespace velmora
