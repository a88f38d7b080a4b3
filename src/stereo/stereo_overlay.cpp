// Laying subtitles into pictures, and taking them out (stereo_overlay.h).
#include "stereo/stereo_overlay.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "decode/ffmpeg.h"
#include "stereo/stereo_composer.h"

namespace velmora {

namespace {

// The pixels of a picture that a subtitle covered, before it was laid: the
// part of each row it was laid over, one after the other.
struct CoveredRow {
  int32_t y;
  int32_t left;
  int32_t right;
};
struct LaidRecord {
  std::vector<CoveredRow> rows;
  std::vector<uint32_t> pixels;
};

void FreeRecord(void* opaque, uint8_t*) { delete static_cast<LaidRecord*>(opaque); }

BgraCanvas CanvasOf(AVFrame* frame) {
  return BgraCanvas{frame->data[0], frame->linesize[0], frame->width, frame->height};
}

BgraCanvas SubCanvasOf(const BgraCanvas& canvas, const DisplayRect& rect) {
  return BgraCanvas{canvas.bits + size_t(rect.top) * size_t(canvas.pitch) + size_t(rect.left) * 4,
                    canvas.pitch, rect.right - rect.left, rect.bottom - rect.top};
}

// The pixels of the picture that BlendOverlay(view, overlay, shift) lays
// over into the record (only each row's span of the overlay, clipped to the
// view), or back from it. False when the overlay lies outside the view.
bool Cover(LaidRecord& record, const BgraCanvas& picture, const DisplayRect& viewRect,
           const BgraCanvas& view, const Overlay& overlay, int32_t shift) {
  const DisplayRect area = OverlayArea(view, overlay, shift);
  if (area.left >= area.right) return false;
  const int32_t originX = overlay.x + shift;  // the overlay's column 0 on the view
  for (int32_t y = area.top; y < area.bottom; ++y) {
    int32_t begin = 0;
    int32_t end = 0;
    OverlayRowSpan(area, overlay, shift, y - overlay.y, &begin, &end);
    if (begin >= end) continue;
    const CoveredRow covered{viewRect.top + y, viewRect.left + originX + begin,
                             viewRect.left + originX + end};
    const size_t at = record.pixels.size();
    const size_t width = size_t(end - begin);
    record.rows.push_back(covered);
    record.pixels.resize(at + width);
    std::memcpy(&record.pixels[at],
                picture.bits + size_t(covered.y) * size_t(picture.pitch) + size_t(covered.left) * 4,
                width * 4);
  }
  return true;
}

void Uncover(const LaidRecord& record, const BgraCanvas& picture) {
  size_t at = 0;
  for (const CoveredRow& covered : record.rows) {
    const size_t width = size_t(covered.right - covered.left);
    std::memcpy(picture.bits + size_t(covered.y) * size_t(picture.pitch) + size_t(covered.left) * 4,
                &record.pixels[at], width * 4);
    at += width;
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
  bool laid = false;
  for (const Copy& copy : copies) {
    const BgraCanvas view = SubCanvasOf(canvas, copy.view);
    if (!Cover(*record, canvas, copy.view, view, overlay, copy.shift)) continue;
    BlendOverlay(view, overlay, copy.shift);
    laid = true;
  }
  if (!laid) return false;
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
