// The control object's subtitles: laying the shown subtitle into each eye's
// view of every picture the engine hands over (or once over the whole
// picture in 2d, or when it was made for the stereo frame), before the
// renderer takes it; drawing it anew into the picture kept while paused
// when the viewer changes the track, the depth or the layout; and the one
// place a refused subtitle file is noticed.
//
// Each eye gets the subtitle laid out for that eye's view as the display
// shows it (the window's shape: a squeezed half view is laid out squeezed),
// the left eye's copy moved right and the right eye's left by half the
// disparity each. A laid picture keeps the pixels it covered (its
// opaque_ref), so that it can be laid again.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "api/stereo_control.h"
#include "decode/ffmpeg.h"
#include "engine/ff_player.h"
#include "stereo/stereo_composer.h"
#include "stereo/stereo_renderer.h"
#include "subtitle/subtitles.h"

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

// The covered pixels back into the picture; its record goes.
bool RestoreCovered(AVFrame* frame) {
  if (!frame->opaque_ref) return false;
  const BgraCanvas canvas = CanvasOf(frame);
  const LaidRecord* record = reinterpret_cast<const LaidRecord*>(frame->opaque_ref->data);
  for (const CoveredPixels& covered : record->covered) {
    const int32_t width = covered.area.right - covered.area.left;
    for (int32_t y = covered.area.top; y < covered.area.bottom; ++y) {
      std::memcpy(canvas.bits + size_t(y) * size_t(canvas.pitch) + size_t(covered.area.left) * 4,
                  &covered.pixels[size_t(y - covered.area.top) * size_t(width)], size_t(width) * 4);
    }
  }
  av_buffer_unref(&frame->opaque_ref);
  return true;
}

// The pixels of `area` of the picture into the record.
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

DisplayRect Offset(const DisplayRect& rect, int32_t dx, int32_t dy) {
  return DisplayRect{rect.left + dx, rect.top + dy, rect.right + dx, rect.bottom + dy};
}

// What a picture's subtitle is drawn for and where its copies go.
struct SubtitleLayout {
  SubtitleRequest request;
  DisplayRect left;  // the left eye's view of the picture
  DisplayRect right;
  int32_t leftShift = 0;  // each copy's move to the right, pixels
  int32_t rightShift = 0;
};

// Where a picture of width x height is laid into, as the renderer shows it
// now: one eye's view each (the window's shape over the view's pixels), or
// the whole picture in 2d; the copies' shift from the depth.
SubtitleLayout LayoutSubtitles(const CStereoRenderer& renderer, const CSubtitles& subtitles,
                               int32_t width, int32_t height, int64_t timeUs) {
  SubtitleLayout layout;
  const CStereoRenderer::OverlayShape shape = renderer.GetOverlayShape();
  const double window = shape.windowWidth > 0 && shape.windowHeight > 0
                            ? double(shape.windowWidth) / shape.windowHeight
                            : 0.0;
  const auto aspectOver = [window](int32_t w, int32_t h) {
    return window > 0.0 && w > 0 && h > 0 ? window / (double(w) / h) : 1.0;
  };
  layout.request.timeUs = timeUs;
  layout.request.vertical = shape.vertical;
  layout.request.wholePicture = shape.mode == OutputMode::kWholePicture;
  layout.request.whole = SubtitleTarget{width, height, aspectOver(width, height)};
  // The left eye's view is the first half unless swapped.
  layout.left = ViewRect(width, height, shape.vertical, !shape.swap);
  layout.right = ViewRect(width, height, shape.vertical, shape.swap);
  const DisplayRect first = ViewRect(width, height, shape.vertical, true);
  const int32_t viewWidth = first.right - first.left;
  const int32_t viewHeight = first.bottom - first.top;
  layout.request.view = SubtitleTarget{viewWidth, viewHeight, aspectOver(viewWidth, viewHeight)};
  // One eye on a plain screen sees no depth.
  const int32_t permille = shape.mode == OutputMode::kOneEye ? 0 : subtitles.Depth();
  const int32_t disparity = int32_t(std::lround(double(permille) * viewWidth / 1000.0));
  layout.leftShift = disparity - disparity / 2;
  layout.rightShift = -(disparity / 2);
  return layout;
}

// The drawing into the picture: once over it all, or into each eye's view
// with its shift, each copy clipped to its view. False when nothing was laid.
bool LaySubtitleDrawing(AVFrame* frame, const SubtitleLayout& layout,
                        const SubtitleDrawing& drawing) {
  if (!drawing.image || drawing.image->Empty()) return false;
  const SubtitleImage& image = *drawing.image;
  const Overlay overlay{image.pixels.data(), image.width,  image.x,           image.y,
                        image.width,         image.height, image.spans.data()};
  const BgraCanvas picture = CanvasOf(frame);
  auto record = std::make_unique<LaidRecord>();
  struct Copy {
    DisplayRect view;
    int32_t shift;
  };
  std::vector<Copy> copies;
  if (drawing.overWholePicture) {
    copies.push_back(Copy{DisplayRect{0, 0, picture.width, picture.height}, 0});
  } else {
    copies.push_back(Copy{layout.left, layout.leftShift});
    copies.push_back(Copy{layout.right, layout.rightShift});
  }
  for (const Copy& copy : copies) {
    const BgraCanvas view = SubCanvasOf(picture, copy.view);
    const DisplayRect area = OverlayArea(view, overlay, copy.shift);
    if (area.left >= area.right) continue;
    Cover(*record, picture, Offset(area, copy.view.left, copy.view.top));
    BlendOverlay(view, overlay, copy.shift);
  }
  if (record->covered.empty()) return false;
  LaidRecord* kept = record.release();
  frame->opaque_ref =
      av_buffer_create(reinterpret_cast<uint8_t*>(kept), sizeof(LaidRecord), &FreeRecord, kept, 0);
  if (!frame->opaque_ref) {
    // Without a record the subtitle stays in this picture: put it back.
    LaidRecord undo = std::move(*kept);
    delete kept;
    for (const CoveredPixels& covered : undo.covered) {
      const int32_t width = covered.area.right - covered.area.left;
      for (int32_t y = covered.area.top; y < covered.area.bottom; ++y) {
        std::memcpy(
            picture.bits + size_t(y) * size_t(picture.pitch) + size_t(covered.area.left) * 4,
            &covered.pixels[size_t(y - covered.area.top) * size_t(width)], size_t(width) * 4);
      }
    }
    return false;
  }
  return true;
}

}  // namespace

void CStereoControl::LaySubtitles(AVFrame* frame) {
  if (!subtitles || !subtitles->Showing() || !frame || !frame->data[0] || frame->width <= 0 ||
      frame->height <= 0 || frame->linesize[0] < frame->width * 4) {
    return;
  }
  const int64_t timestamp =
      frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp : frame->pts;
  if (timestamp == AV_NOPTS_VALUE || frame->time_base.num <= 0 || frame->time_base.den <= 0) return;
  const int64_t timeUs = av_rescale_q(timestamp, frame->time_base, AVRational{1, 1000000});
  const SubtitleLayout layout =
      LayoutSubtitles(*renderer, *subtitles, frame->width, frame->height, timeUs);
  LaySubtitleDrawing(frame, layout, subtitles->Draw(layout.request));
}

void CStereoControl::RedrawSubtitles() {
  CStereoRenderer::KeptPicture kept;
  if (!subtitles || !renderer->GetKeptPicture(&kept)) return;
  if (kept.timestamp == AV_NOPTS_VALUE || kept.timeBaseNum <= 0 || kept.timeBaseDen <= 0) return;
  const int64_t timeUs = av_rescale_q(
      kept.timestamp, AVRational{kept.timeBaseNum, kept.timeBaseDen}, AVRational{1, 1000000});
  // Drawn outside the renderer's lock; laid under it, if the picture is
  // still the one kept.
  const SubtitleLayout layout =
      LayoutSubtitles(*renderer, *subtitles, kept.width, kept.height, timeUs);
  const SubtitleDrawing drawing =
      subtitles->Showing() ? subtitles->Draw(layout.request) : SubtitleDrawing{};
  renderer->ChangeKeptPicture(kept.number, [&](AVFrame* frame) {
    if (frame->linesize[0] < frame->width * 4) return false;
    const bool restored = RestoreCovered(frame);
    return LaySubtitleDrawing(frame, layout, drawing) || restored;
  });
}

// The one place where a subtitle file that was refused is noticed, with the
// reason: the host's record of its last error takes it here.
void CStereoControl::NoteSubtitleFileRefused(SubtitleFileFailure failure) {
  static_cast<void>(failure);
}

}  // namespace velmora
