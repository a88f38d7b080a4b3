// The composer's pure functions where the renderer's suites do not reach
// them alone: the overlays laid over a view (premultiplied, moved, clipped
// to the view, only where their rows hold anything), and the checkerboard's
// phase from the window's screen row as well as its column.
#include "stereo/stereo_composer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace velmora {
namespace {

// A canvas of width x height pixels of one colour (bytes blue, green, red,
// alpha as a 32-bit value 0xAARRGGBB).
struct Pixels {
  Pixels(int32_t width, int32_t height, uint32_t colour)
      : width(width), height(height), data(size_t(width) * size_t(height), colour) {}
  BgraCanvas Canvas() {
    return BgraCanvas{reinterpret_cast<uint8_t*>(data.data()), width * 4, width, height};
  }
  uint32_t At(int32_t x, int32_t y) const { return data[size_t(y) * size_t(width) + size_t(x)]; }

  int32_t width;
  int32_t height;
  std::vector<uint32_t> data;
};

TEST(StereoComposer, AnOverlayIsLaidOverThePictureByItsAlpha) {
  Pixels picture(4, 1, 0xFF204060u);
  // Opaque white, nothing, half-transparent white (premultiplied: 0x80 each),
  // quarter-transparent red.
  const std::vector<uint32_t> overlay = {0xFFFFFFFFu, 0x00000000u, 0x80808080u, 0xC0C00000u};
  BlendOverlay(picture.Canvas(), Overlay{overlay.data(), 4, 0, 0, 4, 1, nullptr}, 0);
  EXPECT_EQ(picture.At(0, 0), 0xFFFFFFFFu);
  EXPECT_EQ(picture.At(1, 0), 0xFF204060u);
  // 0x80 + 0x20 * 127 / 255 (16), + 0x40 * 127 / 255 (32), + 0x60 * 127 / 255 (48).
  EXPECT_EQ(picture.At(2, 0), 0xFF90A0B0u);
  // 0xC0 + 0x20 * 63 / 255 (8); 0x40 * 63 / 255 (16); 0x60 * 63 / 255 (24).
  EXPECT_EQ(picture.At(3, 0), 0xFFC81018u);
}

// Moved right (or left) by the shift and clipped to the view: the pixels
// that would fall outside are not drawn, nor wrap to the next row.
TEST(StereoComposer, AnOverlayIsMovedAndClippedToItsView) {
  const std::vector<uint32_t> overlay(3 * 2, 0xFFFFFFFFu);  // 3 x 2 white
  struct Case {
    const char* name;
    int32_t x, y, shift;
    const char* rows;  // the 5 x 3 view afterwards, 'W' white, '.' untouched
  };
  const Case cases[] = {
      {"in place", 1, 0, 0, ".WWW..WWW......"},
      {"moved right", 1, 0, 1, "..WWW..WWW....."},
      {"moved left", 1, 0, -1, "WWW..WWW......."},
      {"past the right edge", 1, 1, 2, ".....   ...WW...WW"},
      {"past the left edge", 0, 2, -2, "..........W...."},
      {"above the top", 0, -1, 0, "WWW............"},
      {"outside", 9, 0, 0, "..............."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pixels view(5, 3, 0xFF000000u);
    BlendOverlay(view.Canvas(), Overlay{overlay.data(), 3, c.x, c.y, 3, 2, nullptr}, c.shift);
    std::string rows;
    for (int32_t y = 0; y < 3; ++y) {
      for (int32_t x = 0; x < 5; ++x) rows += view.At(x, y) == 0xFFFFFFFFu ? 'W' : '.';
    }
    std::string expected;
    for (const char* at = c.rows; *at; ++at) {
      if (*at != ' ') expected += *at;
    }
    EXPECT_EQ(rows, expected);
    const DisplayRect area =
        OverlayArea(view.Canvas(), Overlay{overlay.data(), 3, c.x, c.y, 3, 2, nullptr}, c.shift);
    EXPECT_EQ(std::count(rows.begin(), rows.end(), 'W'),
              (area.right - area.left) * (area.bottom - area.top));
  }
}

// A row's span bounds what is drawn of it, even where the pixels outside it
// are not transparent.
TEST(StereoComposer, OnlyTheSpansOfTheRowsAreLaid) {
  const std::vector<uint32_t> overlay(4 * 2, 0xFFFFFFFFu);
  const int32_t spans[] = {1, 3, 0, 0};  // row 0: columns 1 and 2; row 1: none
  Pixels view(4, 2, 0xFF000000u);
  BlendOverlay(view.Canvas(), Overlay{overlay.data(), 4, 0, 0, 4, 2, spans}, 0);
  EXPECT_EQ(view.At(0, 0), 0xFF000000u);
  EXPECT_EQ(view.At(1, 0), 0xFFFFFFFFu);
  EXPECT_EQ(view.At(2, 0), 0xFFFFFFFFu);
  EXPECT_EQ(view.At(3, 0), 0xFF000000u);
  for (int32_t x = 0; x < 4; ++x) EXPECT_EQ(view.At(x, 1), 0xFF000000u);
}

// The checkerboard's left view lies where the screen's column plus row is
// even: a window one row further down has its pixels' eyes swapped, as one
// a column further right.
TEST(StereoComposer, TheCheckerboardFollowsTheScreensRowAndColumn) {
  Pixels left(4, 4, 0xFFFF0000u);
  Pixels right(4, 4, 0xFF0000FFu);
  const BgraView leftView{reinterpret_cast<const uint8_t*>(left.data.data()), 16, 4, 4};
  const BgraView rightView{reinterpret_cast<const uint8_t*>(right.data.data()), 16, 4, 4};
  struct Case {
    int32_t x, y;
  };
  const Case cases[] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}, {3, 6}, {6, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "window at " << c.x << "," << c.y);
    const DisplayPlacement placement{c.x, c.y, 8, 4};
    Pixels out(8, 4, 0);
    Compose(Composite::kCheckerboard, leftView, rightView, placement, out.Canvas());
    for (int32_t y = 0; y < 4; ++y) {
      for (int32_t x = 0; x < 8; ++x) {
        const bool leftEye = ((c.x + x + c.y + y) & 1) == 0;
        EXPECT_EQ(out.At(x, y), leftEye ? 0xFFFF0000u : 0xFF0000FFu) << x << "," << y;
      }
    }
  }
}

}  // namespace
}  // namespace velmora
