// CSubtitleRenderer: text through libass, pictures by scaling
// (subtitle_renderer.h).
#include "subtitle/subtitle_renderer.h"

#include <ass/ass.h>

#include <algorithm>
#include <cmath>

#include "subtitle/subtitle_font.h"

namespace velmora {

namespace {

// The libass images (alpha bitmaps, each of one colour) over image, back to
// front as libass lists them.
void Composite(const ASS_Image* images, const SubtitleTarget& target, SubtitleImage* image) {
  int32_t left = target.width;
  int32_t top = target.height;
  int32_t right = 0;
  int32_t bottom = 0;
  for (const ASS_Image* part = images; part; part = part->next) {
    if (part->w <= 0 || part->h <= 0) continue;
    left = std::min(left, std::max(part->dst_x, 0));
    top = std::min(top, std::max(part->dst_y, 0));
    right = std::max(right, std::min(part->dst_x + part->w, target.width));
    bottom = std::max(bottom, std::min(part->dst_y + part->h, target.height));
  }
  *image = BlankSubtitleImage(left, top, right - left, bottom - top);
  if (image->Empty()) return;
  for (const ASS_Image* part = images; part; part = part->next) {
    // The colour is 0xRRGGBBTT, TT its transparency.
    const uint32_t opacity = 255 - (part->color & 0xFF);
    if (opacity == 0) continue;
    const uint32_t red = part->color >> 24;
    const uint32_t green = (part->color >> 16) & 0xFF;
    const uint32_t blue = (part->color >> 8) & 0xFF;
    // The premultiplied pixel of each coverage, worked out once per image
    // rather than once per pixel.
    uint32_t shades[256];
    for (uint32_t c = 0; c < 256; ++c) {
      const uint32_t a = (c * opacity + 127) / 255;
      shades[c] = a << 24 | ((red * a + 127) / 255) << 16 | ((green * a + 127) / 255) << 8 |
                  ((blue * a + 127) / 255);
    }
    const int32_t x0 = std::max(part->dst_x, left);
    const int32_t y0 = std::max(part->dst_y, top);
    const int32_t x1 = std::min(part->dst_x + part->w, right);
    const int32_t y1 = std::min(part->dst_y + part->h, bottom);
    for (int32_t y = y0; y < y1; ++y) {
      const uint8_t* coverage = part->bitmap + size_t(y - part->dst_y) * size_t(part->stride);
      uint32_t* row = &image->pixels[size_t(y - top) * size_t(image->width)];
      for (int32_t x = x0; x < x1; ++x) {
        const uint32_t c = coverage[x - part->dst_x];
        if (c == 0) continue;
        uint32_t& dst = row[x - left];
        dst = PremultipliedOver(shades[c], dst);
      }
    }
  }
  FinishSubtitleImage(*image);
}

// The average of the four premultiplied pixels of `at` at (u, v) moved by
// (+-du, +-dv): a quarter of a target pixel each way, smooth enough when
// scaling up and down.
template <typename At>
uint32_t Sample(const At& at, double u, double v, double du, double dv) {
  uint32_t sums[4] = {0, 0, 0, 0};
  for (const double y : {v - dv, v + dv}) {
    for (const double x : {u - du, u + du}) {
      const uint32_t pixel = at(int32_t(std::floor(x)), int32_t(std::floor(y)));
      for (int channel = 0; channel < 4; ++channel)
        sums[channel] += (pixel >> (8 * channel)) & 0xFF;
    }
  }
  uint32_t pixel = 0;
  for (int channel = 0; channel < 4; ++channel) pixel |= ((sums[channel] + 2) / 4) << (8 * channel);
  return pixel;
}

}  // namespace

CSubtitleRenderer::CSubtitleRenderer(ass_library* library) {
  if (!library) return;
  renderer = ass_renderer_init(library);
  if (!renderer) return;
  const BundledFont bundled = BundledSubtitleFont();
  if (bundled.data) {
    ass_add_font(library, "velmora-subtitles.ttf", reinterpret_cast<const char*>(bundled.data),
                 int(bundled.size));
  }
  ass_set_fonts(renderer, nullptr, bundled.family ? bundled.family : "sans-serif",
                ASS_FONTPROVIDER_AUTODETECT, nullptr, 1);
}

CSubtitleRenderer::~CSubtitleRenderer() {
  if (renderer) ass_renderer_done(renderer);
}

void CSubtitleRenderer::Configure(const SubtitleTarget& target) {
  if (configured == target) return;
  configured = target;
  ass_set_frame_size(renderer, target.width, target.height);
  ass_set_storage_size(renderer, target.width, target.height);
  // libass stretches the text by its pixel aspect, as for a video scaled to
  // the display's frame; drawn on the target's own pixels, which the display
  // stretches by pixelAspect, the text is squeezed by as much instead.
  ass_set_pixel_aspect(renderer, target.pixelAspect > 0.0 ? 1.0 / target.pixelAspect : 1.0);
}

bool CSubtitleRenderer::DrawText(const CSubtitleTrack& track, int64_t timeUs,
                                 const SubtitleTarget& target, SubtitleImage* image) {
  ass_track* text = track.TextTrack();
  if (!renderer || !text || target.width <= 0 || target.height <= 0) {
    const bool changed = !image->Empty();
    *image = SubtitleImage{};
    return changed;
  }
  const bool sameSource =
      lastTrack == &track && lastChanges == track.Changes() && lastTarget == target;
  Configure(target);
  int change = 0;
  const ASS_Image* images = ass_render_frame(renderer, text, timeUs / 1000, &change);
  if (sameSource && change == 0) return false;
  lastTrack = &track;
  lastChanges = track.Changes();
  lastTarget = target;
  Composite(images, target, image);
  return true;
}

SubtitleImage CSubtitleRenderer::DrawPicture(const PictureEvent& event, int32_t width,
                                             int32_t height) {
  if (event.canvasWidth <= 0 || event.canvasHeight <= 0 || width <= 0 || height <= 0) return {};
  const double sx = double(width) / event.canvasWidth;
  const double sy = double(height) / event.canvasHeight;
  // Where each object lands on the target, clipped to it.
  struct Placed {
    const SubtitleBitmap* bitmap;
    int32_t x0, y0, x1, y1;
  };
  std::vector<Placed> placed;
  int32_t left = width, top = height, right = 0, bottom = 0;
  for (const SubtitleBitmap& bitmap : event.bitmaps) {
    const double bx0 = std::floor(double(bitmap.x) * sx);
    const double by0 = std::floor(double(bitmap.y) * sy);
    const double bx1 = std::ceil(double(bitmap.x + int64_t(bitmap.width)) * sx);
    const double by1 = std::ceil(double(bitmap.y + int64_t(bitmap.height)) * sy);
    const int32_t x0 = int32_t(std::clamp(bx0, 0.0, double(width)));
    const int32_t y0 = int32_t(std::clamp(by0, 0.0, double(height)));
    const int32_t x1 = int32_t(std::clamp(bx1, 0.0, double(width)));
    const int32_t y1 = int32_t(std::clamp(by1, 0.0, double(height)));
    if (x0 >= x1 || y0 >= y1) continue;
    placed.push_back(Placed{&bitmap, x0, y0, x1, y1});
    left = std::min(left, x0);
    top = std::min(top, y0);
    right = std::max(right, x1);
    bottom = std::max(bottom, y1);
  }
  SubtitleImage image = BlankSubtitleImage(left, top, right - left, bottom - top);
  if (image.Empty()) return image;
  for (const Placed& p : placed) {
    const SubtitleBitmap& bitmap = *p.bitmap;
    const std::vector<uint32_t> pixels = bitmap.Pixels();
    const auto at = [&](int32_t x, int32_t y) -> uint32_t {
      if (x < 0 || y < 0 || x >= bitmap.width || y >= bitmap.height) return 0;
      return pixels[size_t(y) * size_t(bitmap.width) + size_t(x)];
    };
    for (int32_t y = p.y0; y < p.y1; ++y) {
      // The target pixel's centre on the bitmap (transparent outside the
      // object), sampled around by a quarter of a target pixel.
      const double v = (y + 0.5) / sy - bitmap.y;
      uint32_t* row = &image.pixels[size_t(y - top) * size_t(image.width)];
      for (int32_t x = p.x0; x < p.x1; ++x) {
        const double u = (x + 0.5) / sx - bitmap.x;
        uint32_t& dst = row[x - left];
        dst = PremultipliedOver(Sample(at, u, v, 0.25 / sx, 0.25 / sy), dst);
      }
    }
  }
  FinishSubtitleImage(image);
  return image;
}

}  // namespace velmora
