// The pictures of the output modes that show both views at once, composed on
// the CPU from the two views of one packed BGRA movie picture: the red/cyan
// anaglyph, the row-, column- and checkerboard-interleaved pictures laid on
// the screen's pixels, and the two views side by side or one above the other;
// and the overlays (subtitles) laid into each eye's view of a picture before
// any of that.
//
// Pure functions of their arguments: no state, no locks, any thread. The
// stereo renderer calls the compositions on the page-flip thread, once per
// picture; the control object lays overlays on the engine's video stage
// thread, once per picture, as it hands the picture over.
#pragma once

#include <cstdint>

#include "platform/display/display.h"

namespace velmora {

// Pixels of 32 bits (bytes blue, green, red, unused): row y starts at
// bits + y * pitch and holds width pixels.
struct BgraView {
  const uint8_t* bits = nullptr;
  int32_t pitch = 0;
  int32_t width = 0;
  int32_t height = 0;
};

struct BgraCanvas {
  uint8_t* bits = nullptr;
  int32_t pitch = 0;
  int32_t width = 0;
  int32_t height = 0;
};

// One view's rectangle of a width x height picture whose two views sit side
// by side (or, when vertical, one above the other): the left (top) half when
// firstHalf, else the other one, which is one pixel larger for an odd size.
DisplayRect ViewRect(int32_t width, int32_t height, bool vertical, bool firstHalf);

// view restricted to rect (which lies inside it).
BgraView SubView(const BgraView& view, const DisplayRect& rect);

// The coefficients of Dubois' least-squares red-cyan anaglyph: output
// channel (red, green, blue) from the left view's red, green, blue, then the
// right view's red, green, blue.
inline constexpr double kAnaglyphMatrix[3][6] = {
    {0.456, 0.500, 0.176, -0.043, -0.088, -0.002},
    {-0.040, -0.038, -0.016, 0.378, 0.734, -0.018},
    {-0.015, -0.021, -0.005, -0.072, -0.113, 1.226},
};

// The composed pictures:
//   kAnaglyph      the anaglyph of the two views, pixel by pixel (rounded,
//                  clamped to 0..255), at the views' size (the device
//                  stretches it over the window)
//   kRows          the left view on the rows whose screen row is even, the
//                  right view on the others: each view scaled (bilinear) to
//                  the rows its eye sees, so that a view of half the window's
//                  height is shown row for row. At the views' width and the
//                  window's height: the device stretches the rows across,
//                  which keeps them apart.
//   kColumns       likewise with the screen's columns, at the window's width
//                  and the views' height
//   kCheckerboard  the left view where screen column plus row is even, the
//                  right view elsewhere: each view scaled to the pixels its
//                  eye sees in a row (half the window's width) and to the
//                  window's height, laid row by row on its eye's pixels; at
//                  the window's size, shown pixel for pixel
//   kSideBySide    the left view scaled into the left width / 2 columns, the
//                  right view into the rest, at the window's width (so the
//                  halves are exact) and the views' height
//   kTopBottom     the left view in the top height / 2 rows, the right view
//                  below, at the views' width and the window's height
enum class Composite { kAnaglyph, kRows, kColumns, kCheckerboard, kSideBySide, kTopBottom };

// What of the window's placement the composite depends on (the rest zeroed):
// nothing, the parity of its place on the screen, its width or its height.
// Composites made for equal answers are equal.
DisplayPlacement RelevantPlacement(Composite composite, const DisplayPlacement& placement);

// The composite's size for these views, on the window of `placement`.
void CompositeSize(Composite composite, const BgraView& left, const BgraView& right,
                   const DisplayPlacement& placement, int32_t* width, int32_t* height);

// The composite of the two views, on the window of `placement`, over the
// whole of out (of the size CompositeSize gives).
void Compose(Composite composite, const BgraView& left, const BgraView& right,
             const DisplayPlacement& placement, const BgraCanvas& out);

// Premultiplied pixels to lay over a picture (bytes blue, green, red, alpha,
// each colour already multiplied by alpha / 255): width x height at (x, y) of
// the canvas they go on, row r at pixels + r * stride; spans, when given,
// holds two numbers per row, the columns [begin, end) (from x) that hold
// anything.
struct Overlay {
  const uint32_t* pixels = nullptr;
  int32_t stride = 0;
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
  const int32_t* spans = nullptr;
};

// The pixels of canvas that overlay, moved right by shiftX, covers; empty
// when it lies outside.
DisplayRect OverlayArea(const BgraCanvas& canvas, const Overlay& overlay, int32_t shiftX);

// The columns of the overlay's row `row` (from its top) that lie within
// `area` (from OverlayArea, with the same shiftX) and that it draws:
// [*begin, *end), counted from the overlay's column 0.
void OverlayRowSpan(const DisplayRect& area, const Overlay& overlay, int32_t shiftX, int32_t row,
                    int32_t* begin, int32_t* end);

// overlay over canvas, moved right by shiftX pixels (left when negative),
// clipped to the canvas: each pixel becomes overlay + picture * (255 -
// alpha) / 255.
void BlendOverlay(const BgraCanvas& canvas, const Overlay& overlay, int32_t shiftX);

}  // namespace velmora
