/*
 * Walks the newly decoded frames once, pairs each base view with the frame right behind it, and
 * copies both into one pooled picture of double width. The frame-level Join reads the view data
 * and hands over to the second Join only when some frame carries a view id; that one builds a new
 * list and swaps it in at the end. SideBySide does the copying and PreparePool keeps one buffer
 * pool for the current format and size.
 */
#include "decode/ff_view_join.h"

#include <cstdint>

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace velmora {
namespace {

// Row alignment of joined pictures, for the converter's vector code.
constexpr int kAlign = 64;

// Size and format must match as well as the time, because SideBySide measures both halves by the
// left picture alone.
bool SameMoment(const AVFrame* a, const AVFrame* b) {
  return a->pts == b->pts && a->width == b->width && a->height == b->height &&
         a->format == b->format;
}

// The base view goes left unless an eye says otherwise: each view's own,
// else the primary eye, which is the base view's.
bool BaseIsLeft(const FrameView& base, const FrameView& second) {
  // The first test wins when the eyes contradict each other: two views both marked left keep the
  // base on the left. With the base unmarked and the second marked left, the base goes right.
  if (base.eye == ViewEye::kLeft || second.eye == ViewEye::kRight) return true;
  if (base.eye == ViewEye::kRight || second.eye == ViewEye::kLeft) return false;
  const ViewEye primary =
      base.primaryEye != ViewEye::kUnknown ? base.primaryEye : second.primaryEye;
  return primary != ViewEye::kRight;
}

}  // namespace

CFFViewJoin::~CFFViewJoin() {
  // Pictures still held keep the pool's memory; the pool goes with the last.
  av_buffer_pool_uninit(&pool);
}

void CFFViewJoin::Join(AVCodecContext* context, FrameList& frames, size_t first) {
  if (first >= frames.size()) return;
  std::vector<FrameView> views;
  views.reserve(frames.size() - first);
  bool any = false;
  for (size_t i = first; i < frames.size(); ++i) {
    views.push_back(ViewOf(frames[i]));
    any = any || views.back().multiview;
  }
  // Without a view id on any frame the list is left untouched, and the codec is not asked for its
  // base view.
  if (any) Join(frames, first, views, BaseViewId(context));
}

void CFFViewJoin::Join(FrameList& frames, size_t first, const std::vector<FrameView>& views,
                       int32_t baseViewId) {
  // views is indexed from zero while frames is indexed from first, so the lengths must agree
  // before views[i - first] is read.
  if (first > frames.size() || views.size() != frames.size() - first) return;
  FrameList joined(frames.begin(), frames.begin() + std::ptrdiff_t(first));
  for (size_t i = first; i < frames.size(); ++i) {
    AVFrame* frame = frames[i];
    const FrameView& view = views[i - first];
    if (!view.multiview) {
      joined.push_back(frame);
      continue;
    }
    AVFrame* partner = nullptr;
    const FrameView* partnerView = nullptr;
    if (view.viewId == baseViewId && i + 1 < frames.size()) {
      const FrameView& next = views[i + 1 - first];
      if (next.multiview && next.viewId != baseViewId && SameMoment(frame, frames[i + 1])) {
        partner = frames[i + 1];
        partnerView = &next;
        // The partner is consumed here, so the loop does not meet it again as a view without a
        // partner.
        ++i;
      }
    }
    AVFrame* picture = nullptr;
    if (partner == nullptr) {
      picture = SideBySide(frame, frame, frame);  // its own view in both halves
    } else if (BaseIsLeft(view, *partnerView)) {
      picture = SideBySide(frame, partner, frame);
    } else {
      picture = SideBySide(partner, frame, frame);
    }
    // The joined picture holds copies of the samples, so the partner can go now. It goes also when
    // joining failed, which leaves just the base view in the list.
    av_frame_free(&partner);
    if (picture == nullptr) {
      joined.push_back(frame);  // no memory for the joined picture: the view alone
      continue;
    }
    av_frame_free(&frame);
    joined.push_back(picture);
  }
  frames.swap(joined);
}

AVFrame* CFFViewJoin::SideBySide(const AVFrame* left, const AVFrame* right, const AVFrame* base) {
  const auto format = static_cast<AVPixelFormat>(left->format);
  const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(format);
  if (descriptor == nullptr ||
      (descriptor->flags &
       (AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_BITSTREAM | AV_PIX_FMT_FLAG_PAL)) != 0 ||
      left->data[0] == nullptr || right->data[0] == nullptr) {
    return nullptr;
  }
  // Each half starts on a whole chroma sample: an odd column at the right
  // edge of a subsampled view is left out.
  const int viewWidth = left->width & ~((1 << descriptor->log2_chroma_w) - 1);
  const int height = left->height;
  // The width is tested before it is doubled, so that 2 * viewWidth cannot overflow an int.
  if (viewWidth <= 0 || height <= 0 || viewWidth > INT32_MAX / 2 ||
      av_image_check_size(unsigned(2 * viewWidth), unsigned(height), 0, nullptr) < 0) {
    return nullptr;
  }
  if (!PreparePool(format, 2 * viewWidth, height)) return nullptr;

  AVFrame* frame = av_frame_alloc();
  if (frame == nullptr) return nullptr;
  frame->buf[0] = av_buffer_pool_get(pool);
  if (frame->buf[0] == nullptr ||
      av_image_fill_arrays(frame->data, frame->linesize, frame->buf[0]->data, format, 2 * viewWidth,
                           height, kAlign) < 0 ||
      av_frame_copy_props(frame, base) < 0) {
    // Freeing the frame also drops its buffer reference, which returns the memory to the pool.
    av_frame_free(&frame);
    return nullptr;
  }
  frame->format = format;
  frame->width = 2 * viewWidth;
  frame->height = height;
  const int planes = av_pix_fmt_count_planes(format);
  for (int plane = 0; plane < planes; ++plane) {
    // Bytes of one half row in this plane, and so also where the right half begins: for 8-bit
    // planar 4:2:0 and a view 1920 wide, 1920 in luma and 960 in each chroma plane.
    const int bytes = av_image_get_linesize(format, viewWidth, plane);
    // Chroma rows round up, so an odd height keeps its last chroma row: 1081 luma rows go with 541
    // in 4:2:0.
    const int rows =
        plane == 1 || plane == 2 ? AV_CEIL_RSHIFT(height, descriptor->log2_chroma_h) : height;
    av_image_copy_plane(frame->data[plane], frame->linesize[plane], left->data[plane],
                        left->linesize[plane], bytes, rows);
    av_image_copy_plane(frame->data[plane] + bytes, frame->linesize[plane], right->data[plane],
                        right->linesize[plane], bytes, rows);
  }
  // The properties copied from the base still describe a single view; left in place, they would
  // mark the joined picture as one.
  ForgetView(frame);
  return frame;
}

bool CFFViewJoin::PreparePool(int32_t format, int32_t width, int32_t height) {
  if (pool != nullptr && format == poolFormat && width == poolWidth && height == poolHeight) {
    return true;
  }
  // Pictures already handed out keep the old pool's memory alive, so a change of size in
  // mid-stream does not disturb them.
  av_buffer_pool_uninit(&pool);
  const int size =
      av_image_get_buffer_size(static_cast<AVPixelFormat>(format), width, height, kAlign);
  if (size <= 0) return false;
  pool = av_buffer_pool_init(size_t(size), nullptr);
  // The key is recorded even if the pool could not be created; the null pool alone makes the next
  // call try again.
  poolFormat = format;
  poolWidth = width;
  poolHeight = height;
  return pool != nullptr;
}

}  // namespace velmora
