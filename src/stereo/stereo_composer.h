// The pictures of the output modes that show both views at once, composed on
// the CPU from the two views of one packed BGRA movie picture: the red/cyan
// anaglyph, the row-, column- and checkerboard-interleaved pictures laid on
// the screen's pixels, and the two views side by side or one above the other.
//
// Pure functions of their arguments: no state, no locks, any thread. The
// stereo renderer calls them on the page-flip thread, once per picture.
#pragma once

#include <cstdint>

#include "platform/display/display_device.h"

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

// The anaglyph of the two views, pixel by pixel (rounded, clamped to 0..255),
// over the whole of out, which is no larger than either view.
void ComposeAnaglyph(const BgraView& left, const BgraView& right, const BgraCanvas& out);

// Which screen pixels belong to the left eye: those of even row, of even
// column, or whose column plus row is even.
enum class Interleave { kRows, kColumns, kCheckerboard };

// Each view scaled to out's size (bilinear), and each pixel of out taken from
// the left view when its screen pixel (originX + x, originY + y) belongs to
// the left eye, else from the right view.
void ComposeInterleaved(Interleave pattern, const BgraView& left, const BgraView& right,
                        int32_t originX, int32_t originY, const BgraCanvas& out);

// The left view scaled (bilinear) into the left width / 2 columns of out and
// the right view into the rest; or into the top height / 2 rows and the rest.
void ComposeSideBySide(const BgraView& left, const BgraView& right, const BgraCanvas& out);
void ComposeTopBottom(const BgraView& left, const BgraView& right, const BgraCanvas& out);

}  // namespace velmora
