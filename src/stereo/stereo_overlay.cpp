// Laying subtitles into pictures, and taking them out (stereo_overlay.h).
#include "stereo/stereo_overlay.h"

#include <cstring>
#include <memory>
#include <vector>

#include "decode/ffmpeg.h"
#include "stereo/stereo_composer.h"

namespace velmora {

namespace {

// The pixels of a picture that a subtitle covered, before it was laid.
struct CoveredPixels {
  DisplayRect area;
  std::vector<uint32_t> pixels;
};
struct LaidRecord {
  std::vector<CoveredPixels> covered;
};

void FreeRecord(void* opaque, uint8_t*) { delete static_cast<LaidRecord*>(opaque); }

BgraCanvas CanvasOf(AVFrame* frame) {
  return BgraCanvas{frame->data[0], frame->linesize[0], frame->width, frame->height};
}

BgraCanvas SubCanvasOf(const BgraCanvas& canvas, const DisplayRect& rect) {
  return BgraCanvas{canvas.bits + size_t(rect.top) * size_t(canvas.pitch) + size_t(rect.left) * 4,
                    canvas.pitch, rect.right - rect.left, rect.bottom - rect.top};
}

DisplayRect Offset(const DisplayRect& rect, int32_t dx, int32_t dy) {
  return DisplayRect{rect.left + dx, rect.top + dy, rect.right + dx, rect.bottom + dy};
}

// The pixels of `area` of the picture into the record, or back from it.
void Cover(LaidRecord& record, const BgraCanvas& picture, const DisplayRect& area) {
  CoveredPixels covered;
  covered.area = area;
  const int32_t width = area.right - area.left;
  covered.pixels.resize(size_t(width) * size_t(area.bottom - area.top));
  for (int32_t y = area.top; y < area.bottom; ++y) {
    std::memcpy(&covered.pixels[size_t(y - area.top) * size_t(width)],
                picture.bits + size_t(y) * size_t(picture.pitch) + size_t(area.left) * 4,
                size_t(width) * 4);
  }
  record.covered.push_back(std::move(covered));
}

void Uncover(const LaidRecord& record, const BgraCanvas& picture) {
  for (const CoveredPixels& covered : record.covered) {
    const int32_t width = covered.area.right - covered.area.left;
    for (int32_t y = covered.area.top; y < covered.area.bottom; ++y) {
      std::memcpy(picture.bits + size_t(y) * size_t(picture.pitch) + size_t(covered.area.left) * 4,
                  &covered.pixels[size_t(y - covered.area.top) * size_t(width)], size_t(width) * 4);
    }
  }
}

bool IsPacked(const AVFrame* frame) {
  return frame && frame->data[0] && frame->width > 0 && frame->height > 0 &&
         frame->linesize[0] >= frame->width * 4;
}

}  // namespace

bool LayOverlay(AVFrame* picture, const SubtitleImage& image, bool overWholePicture,
                const OverlayPlaces& places) {
  if (image.Empty() || !IsPacked(picture)) return false;
  const Overlay overlay{image.pixels.data(), image.width,  image.x,           image.y,
                        image.width,         image.height, image.spans.data()};
  const BgraCanvas canvas = CanvasOf(picture);
  struct Copy {
    DisplayRect view;
    int32_t shift;
  };
  std::vector<Copy> copies;
  if (overWholePicture) {
    copies.push_back(Copy{DisplayRect{0, 0, canvas.width, canvas.height}, 0});
  } else {
    copies.push_back(Copy{places.left, places.leftShift});
    copies.push_back(Copy{places.right, places.rightShift});
  }
  auto record = std::make_unique<LaidRecord>();
  for (const Copy& copy : copies) {
    const BgraCanvas view = SubCanvasOf(canvas, copy.view);
    const DisplayRect area = OverlayArea(view, overlay, copy.shift);
    if (area.left >= area.right) continue;
    Cover(*record, canvas, Offset(area, copy.view.left, copy.view.top));
    BlendOverlay(view, overlay, copy.shift);
  }
  if (record->covered.empty()) return false;
  av_buffer_unref(&picture->opaque_ref);
  LaidRecord* kept = record.get();
  picture->opaque_ref =
      av_buffer_create(reinterpret_cast<uint8_t*>(kept), sizeof(LaidRecord), &FreeRecord, kept, 0);
  if (!picture->opaque_ref) {
    // Without a record it could not be taken out again: not laid after all.
    Uncover(*record, canvas);
    return false;
  }
  record.release();  // the picture's buffer owns it now
  return true;
}

bool TakeOverlayOut(AVFrame* picture) {
  if (!picture || !picture->opaque_ref || !IsPacked(picture)) return false;
  Uncover(*reinterpret_cast<const LaidRecord*>(picture->opaque_ref->data), CanvasOf(picture));
  av_buffer_unref(&picture->opaque_ref);
  return true;
}

}  // namespace velmora
