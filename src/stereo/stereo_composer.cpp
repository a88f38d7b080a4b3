// The composed pictures of the output modes (stereo_composer.h). Scaling is
// bilinear in 8-bit fixed point, separable: a row of the view is blended from
// the two source rows around it, then each output pixel from the two pixels
// around it in that row. Weights sum to 256, so a plain colour stays exact.
#include "stereo/stereo_composer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "subtitle/subtitle_image.h"

namespace velmora {
namespace {

uint32_t Load(const uint8_t* p) {
  uint32_t value;
  std::memcpy(&value, p, 4);
  return value;
}

void Store(uint8_t* p, uint32_t value) { std::memcpy(p, &value, 4); }

// (256 - weight) parts of a and weight parts of b, each of the four bytes.
uint32_t Blend(uint32_t a, uint32_t b, uint32_t weight) {
  const uint32_t keep = 256 - weight;
  const uint32_t redBlue =
      (((a & 0x00FF00FFu) * keep + (b & 0x00FF00FFu) * weight + 0x00800080u) >> 8) & 0x00FF00FFu;
  const uint32_t alphaGreen =
      (((a >> 8) & 0x00FF00FFu) * keep + ((b >> 8) & 0x00FF00FFu) * weight + 0x00800080u) &
      0xFF00FF00u;
  return redBlue | alphaGreen;
}

// Where output position i of `to` samples the `from` source positions: the
// two around its centre and the second one's weight out of 256.
struct Tap {
  int32_t first = 0;
  int32_t second = 0;
  uint32_t weight = 0;
};

std::vector<Tap> Taps(int32_t from, int32_t to) {
  std::vector<Tap> taps(size_t(std::max(to, 0)));
  for (int32_t i = 0; i < to; ++i) {
    double at = (i + 0.5) * from / to - 0.5;
    at = std::clamp(at, 0.0, double(from - 1));
    int32_t first = int32_t(at);
    uint32_t weight = uint32_t(std::lround((at - first) * 256.0));
    if (weight == 256) {
      ++first;
      weight = 0;
    }
    taps[size_t(i)] = Tap{first, std::min(first + 1, from - 1), weight};
  }
  return taps;
}

// A view scaled to a size: its taps, and its current row (blended into
// scratch when it falls between two source rows). The column taps are kept
// as byte offsets into a row, for the inner loop.
class ScaledView {
 public:
  ScaledView(const BgraView& view, int32_t width, int32_t height)
      : view(view), rows(Taps(view.height, height)), scratch(size_t(view.width) * 4) {
    for (const Tap& tap : Taps(view.width, width)) {
      firstBytes.push_back(uint32_t(tap.first) * 4);
      secondBytes.push_back(uint32_t(tap.second) * 4);
      weights.push_back(tap.weight);
    }
  }

  const uint8_t* Row(int32_t y) {
    const Tap& tap = rows[size_t(y)];
    const uint8_t* first = view.bits + size_t(tap.first) * view.pitch;
    if (tap.weight == 0) return first;
    const uint8_t* second = view.bits + size_t(tap.second) * view.pitch;
    for (int32_t x = 0; x < view.width; ++x) {
      Store(&scratch[size_t(x) * 4], Blend(Load(first + x * 4), Load(second + x * 4), tap.weight));
    }
    return scratch.data();
  }

  // Pixel j of the scaled row into target pixel first + j * stride, for the
  // first `limit` pixels (all when negative); the row's own pixels when the
  // width is not scaled.
  void Scatter(const uint8_t* row, uint8_t* target, int32_t first, int32_t stride,
               int32_t limit = -1) const {
    const int32_t width = int32_t(weights.size());
    const int32_t count = limit < 0 ? width : std::min(limit, width);
    uint8_t* at = target + size_t(first) * 4;
    const size_t step = size_t(stride) * 4;
    if (width == view.width) {
      if (stride == 1) {
        std::memcpy(at, row, size_t(count) * 4);
        return;
      }
      for (int32_t j = 0; j < count; ++j) Store(at + j * step, Load(row + j * 4));
      return;
    }
    for (int32_t j = 0; j < count; ++j) Store(at + j * step, Sample(row, j));
  }

 private:
  uint32_t Sample(const uint8_t* row, int32_t x) const {
    return Blend(Load(row + firstBytes[size_t(x)]), Load(row + secondBytes[size_t(x)]),
                 weights[size_t(x)]);
  }

 public:
 private:
  const BgraView view;
  const std::vector<Tap> rows;
  std::vector<uint32_t> firstBytes;
  std::vector<uint32_t> secondBytes;
  std::vector<uint32_t> weights;
  std::vector<uint8_t> scratch;
};

bool IsEmpty(const BgraView& view) { return !view.bits || view.width <= 0 || view.height <= 0; }

// view scaled over the whole of out; rows copied as they are when the sizes agree.
void ScaleInto(const BgraView& view, const BgraCanvas& out) {
  if (IsEmpty(view) || out.width <= 0 || out.height <= 0) return;
  if (view.width == out.width && view.height == out.height) {
    for (int32_t y = 0; y < out.height; ++y) {
      std::memcpy(out.bits + size_t(y) * out.pitch, view.bits + size_t(y) * view.pitch,
                  size_t(out.width) * 4);
    }
    return;
  }
  ScaledView scaled(view, out.width, out.height);
  for (int32_t y = 0; y < out.height; ++y) {
    scaled.Scatter(scaled.Row(y), out.bits + size_t(y) * out.pitch, 0, 1);
  }
}

BgraCanvas SubCanvas(const BgraCanvas& canvas, int32_t left, int32_t top, int32_t width,
                     int32_t height) {
  return BgraCanvas{canvas.bits + size_t(top) * canvas.pitch + size_t(left) * 4, canvas.pitch,
                    width, height};
}

// Fixed point with 16 fraction bits.
constexpr int32_t Fixed(double value) {
  return int32_t(value * 65536.0 + (value < 0 ? -0.5 : 0.5));
}

struct FixedMatrix {
  int32_t rows[3][6];
};

constexpr FixedMatrix MakeFixedMatrix() {
  FixedMatrix matrix{};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 6; ++j) matrix.rows[i][j] = Fixed(kAnaglyphMatrix[i][j]);
  }
  return matrix;
}

constexpr FixedMatrix kFixedMatrix = MakeFixedMatrix();

uint32_t Channel(const int32_t (&row)[6], const int32_t (&in)[6]) {
  int32_t sum = 1 << 15;
  for (int i = 0; i < 6; ++i) sum += row[i] * in[i];
  return uint32_t(std::clamp(sum >> 16, 0, 255));
}

void ComposeAnaglyph(const BgraView& left, const BgraView& right, const BgraCanvas& out) {
  if (IsEmpty(left) || IsEmpty(right)) return;
  const int32_t width = std::min({out.width, left.width, right.width});
  const int32_t height = std::min({out.height, left.height, right.height});
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* l = left.bits + size_t(y) * left.pitch;
    const uint8_t* r = right.bits + size_t(y) * right.pitch;
    uint8_t* target = out.bits + size_t(y) * out.pitch;
    for (int32_t x = 0; x < width; ++x, l += 4, r += 4, target += 4) {
      // Bytes blue, green, red: the matrix takes red, green, blue.
      const int32_t in[6] = {l[2], l[1], l[0], r[2], r[1], r[0]};
      const uint32_t red = Channel(kFixedMatrix.rows[0], in);
      const uint32_t green = Channel(kFixedMatrix.rows[1], in);
      const uint32_t blue = Channel(kFixedMatrix.rows[2], in);
      Store(target, 0xFF000000u | red << 16 | green << 8 | blue);
    }
  }
}

// Rows: each eye sees every other row of the window, so each view is scaled
// to the rows its eye sees (the left eye's are the window rows whose screen
// row is even) and laid on them in turn: a view of half the window's height
// is shown row for row. Columns likewise, across.
void ComposeRows(const BgraView& left, const BgraView& right, int32_t originY,
                 const BgraCanvas& out) {
  const int32_t firstLeft = originY & 1;  // the window row of the left eye's first row
  const int32_t leftRows = (out.height - firstLeft + 1) / 2;
  ScaledView scaledLeft(left, out.width, leftRows);
  ScaledView scaledRight(right, out.width, out.height - leftRows);
  for (int32_t y = 0; y < out.height; ++y) {
    ScaledView& view = (y & 1) == firstLeft ? scaledLeft : scaledRight;
    view.Scatter(view.Row(y >> 1), out.bits + size_t(y) * out.pitch, 0, 1);
  }
}

void ComposeColumns(const BgraView& left, const BgraView& right, int32_t originX,
                    const BgraCanvas& out) {
  const int32_t firstLeft = originX & 1;
  const int32_t leftColumns = (out.width - firstLeft + 1) / 2;
  ScaledView scaledLeft(left, leftColumns, out.height);
  ScaledView scaledRight(right, out.width - leftColumns, out.height);
  for (int32_t y = 0; y < out.height; ++y) {
    uint8_t* target = out.bits + size_t(y) * out.pitch;
    scaledLeft.Scatter(scaledLeft.Row(y), target, firstLeft, 2);
    scaledRight.Scatter(scaledRight.Row(y), target, 1 - firstLeft, 2);
  }
}

// The checkerboard: in each row each eye sees every other pixel, the left
// eye's starting one pixel further on each row. Each view is scaled to the
// pixels its eye sees in a row (half the window's width, rounded up) and to
// the window's height, and row by row laid on its eye's pixels: a view of
// half the window's width is shown pixel for pixel.
void ComposeCheckerboard(const BgraView& left, const BgraView& right, int32_t originX,
                         int32_t originY, const BgraCanvas& out) {
  const int32_t half = (out.width + 1) / 2;
  ScaledView scaledLeft(left, half, out.height);
  ScaledView scaledRight(right, half, out.height);
  for (int32_t y = 0; y < out.height; ++y) {
    uint8_t* target = out.bits + size_t(y) * out.pitch;
    const int32_t firstLeft = (originX + originY + y) & 1;
    const int32_t leftPixels = (out.width - firstLeft + 1) / 2;
    scaledLeft.Scatter(scaledLeft.Row(y), target, firstLeft, 2, leftPixels);
    scaledRight.Scatter(scaledRight.Row(y), target, 1 - firstLeft, 2, out.width - leftPixels);
  }
}

void ComposeSideBySide(const BgraView& left, const BgraView& right, const BgraCanvas& out) {
  const int32_t half = out.width / 2;
  ScaleInto(left, SubCanvas(out, 0, 0, half, out.height));
  ScaleInto(right, SubCanvas(out, half, 0, out.width - half, out.height));
}

void ComposeTopBottom(const BgraView& left, const BgraView& right, const BgraCanvas& out) {
  const int32_t half = out.height / 2;
  ScaleInto(left, SubCanvas(out, 0, 0, out.width, half));
  ScaleInto(right, SubCanvas(out, 0, half, out.width, out.height - half));
}

}  // namespace

DisplayRect OverlayArea(const BgraCanvas& canvas, const Overlay& overlay, int32_t shiftX) {
  const int64_t left = std::max<int64_t>(int64_t(overlay.x) + shiftX, 0);
  const int64_t top = std::max<int64_t>(overlay.y, 0);
  const int64_t right =
      std::min<int64_t>(int64_t(overlay.x) + shiftX + overlay.width, canvas.width);
  const int64_t bottom = std::min<int64_t>(int64_t(overlay.y) + overlay.height, canvas.height);
  if (!overlay.pixels || left >= right || top >= bottom) return DisplayRect{};
  return DisplayRect{int32_t(left), int32_t(top), int32_t(right), int32_t(bottom)};
}

void OverlayRowSpan(const DisplayRect& area, const Overlay& overlay, int32_t shiftX, int32_t row,
                    int32_t* begin, int32_t* end) {
  const int32_t originX = overlay.x + shiftX;
  *begin = area.left - originX;
  *end = area.right - originX;
  if (overlay.spans) {
    *begin = std::max(*begin, overlay.spans[size_t(row) * 2]);
    *end = std::min(*end, overlay.spans[size_t(row) * 2 + 1]);
  }
}

void BlendOverlay(const BgraCanvas& canvas, const Overlay& overlay, int32_t shiftX) {
  const DisplayRect area = OverlayArea(canvas, overlay, shiftX);
  if (area.left >= area.right) return;
  const int32_t originX = overlay.x + shiftX;  // the overlay's column 0 on the canvas
  for (int32_t y = area.top; y < area.bottom; ++y) {
    const int32_t row = y - overlay.y;
    int32_t begin = 0;
    int32_t end = 0;
    OverlayRowSpan(area, overlay, shiftX, row, &begin, &end);
    const uint32_t* src = overlay.pixels + size_t(row) * size_t(overlay.stride);
    uint8_t* dst = canvas.bits + size_t(y) * size_t(canvas.pitch);
    for (int32_t x = begin; x < end; ++x) {
      const uint32_t pixel = src[x];
      if (pixel == 0) continue;
      uint8_t* at = dst + size_t(originX + x) * 4;
      Store(at, pixel >= 0xFF000000u ? pixel : PremultipliedOver(pixel, Load(at)));
    }
  }
}

DisplayRect ViewRect(int32_t width, int32_t height, bool vertical, bool firstHalf) {
  const int32_t hw = width / 2;
  const int32_t hh = height / 2;
  if (!vertical)
    return firstHalf ? DisplayRect{0, 0, hw, height} : DisplayRect{hw, 0, width, height};
  return firstHalf ? DisplayRect{0, 0, width, hh} : DisplayRect{0, hh, width, height};
}

BgraView SubView(const BgraView& view, const DisplayRect& rect) {
  return BgraView{view.bits + size_t(rect.top) * view.pitch + size_t(rect.left) * 4, view.pitch,
                  rect.right - rect.left, rect.bottom - rect.top};
}

DisplayPlacement RelevantPlacement(Composite composite, const DisplayPlacement& placement) {
  const int32_t w = placement.width;
  const int32_t h = placement.height;
  switch (composite) {
    case Composite::kAnaglyph:
      return DisplayPlacement{};
    case Composite::kRows:
      return DisplayPlacement{0, placement.y & 1, 0, h};
    case Composite::kColumns:
      return DisplayPlacement{placement.x & 1, 0, w, 0};
    case Composite::kCheckerboard:
      return DisplayPlacement{(placement.x + placement.y) & 1, 0, w, h};
    case Composite::kSideBySide:
      return DisplayPlacement{0, 0, w, 0};
    case Composite::kTopBottom:
      return DisplayPlacement{0, 0, 0, h};
  }
  return DisplayPlacement{};
}

void CompositeSize(Composite composite, const BgraView& left, const BgraView& right,
                   const DisplayPlacement& placement, int32_t* width, int32_t* height) {
  switch (composite) {
    case Composite::kAnaglyph:
      *width = std::min(left.width, right.width);
      *height = std::min(left.height, right.height);
      return;
    case Composite::kSideBySide:
    case Composite::kColumns:
      *width = placement.width;
      *height = std::max(left.height, right.height);
      return;
    case Composite::kTopBottom:
    case Composite::kRows:
      *width = std::max(left.width, right.width);
      *height = placement.height;
      return;
    default:
      *width = placement.width;
      *height = placement.height;
      return;
  }
}

void Compose(Composite composite, const BgraView& left, const BgraView& right,
             const DisplayPlacement& placement, const BgraCanvas& out) {
  if (IsEmpty(left) || IsEmpty(right) || out.width <= 0 || out.height <= 0) return;
  switch (composite) {
    case Composite::kAnaglyph:
      ComposeAnaglyph(left, right, out);
      return;
    case Composite::kSideBySide:
      ComposeSideBySide(left, right, out);
      return;
    case Composite::kTopBottom:
      ComposeTopBottom(left, right, out);
      return;
    case Composite::kRows:
      ComposeRows(left, right, placement.y, out);
      return;
    case Composite::kColumns:
      ComposeColumns(left, right, placement.x, out);
      return;
    case Composite::kCheckerboard:
      ComposeCheckerboard(left, right, placement.x, placement.y, out);
      return;
  }
}

}  // namespace velmora
