// What a subtitle looks like for one target: a picture of premultiplied
// pixels placed in the target, and the size and shape of that target.
//
// Plain values: no locks, any thread.
#pragma once

#include <cstdint>
#include <vector>

namespace velmora {

// Where a subtitle is drawn: width x height pixels (one eye's view, or the
// whole picture), each shown pixelAspect times as wide as it is high once
// the display has stretched the view over the window (2 for one half of a
// half side-by-side picture in a window of the film's shape).
struct SubtitleTarget {
  int32_t width = 0;
  int32_t height = 0;
  double pixelAspect = 1.0;

  bool operator==(const SubtitleTarget&) const = default;
};

// A drawn subtitle: width x height pixels of 32 bits whose bytes are blue,
// green, red, alpha (as the pictures' own), premultiplied by their alpha, at
// (x, y) of the target; per row two numbers, the columns [begin, end)
// (counted from x) that hold anything, so that blending passes over the
// rest.
struct SubtitleImage {
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint32_t> pixels;
  std::vector<int32_t> spans;

  bool Empty() const { return width <= 0 || height <= 0 || pixels.empty(); }
};

// An image of width x height transparent pixels at (x, y), without spans yet.
SubtitleImage BlankSubtitleImage(int32_t x, int32_t y, int32_t width, int32_t height);

// Fills in the spans of each row from the pixels, and trims the rows and
// columns that hold nothing; an image left without any pixel becomes empty.
void FinishSubtitleImage(SubtitleImage& image);

// src over dst, both premultiplied: dst * (255 - alpha) / 255 + src, each
// byte, rounded (a division by 255 in 16-bit lanes).
inline uint32_t PremultipliedOver(uint32_t src, uint32_t dst) {
  const uint32_t keep = 255 - (src >> 24);
  if (keep == 255) return dst;
  if (keep == 0) return src;
  const uint32_t redBlue = (dst & 0x00FF00FFu) * keep + 0x00800080u;
  const uint32_t alphaGreen = ((dst >> 8) & 0x00FF00FFu) * keep + 0x00800080u;
  const uint32_t scaled = (((redBlue + ((redBlue >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu) |
                          ((alphaGreen + ((alphaGreen >> 8) & 0x00FF00FFu)) & 0xFF00FF00u);
  return src + scaled;
}

}  // namespace velmora
