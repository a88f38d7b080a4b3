// Joins the two views of a multiview (MV-HEVC) picture into one side-by-side
// picture twice as wide, the left eye's view on the left, in the decoded
// pixel format and with the base view's timestamps and properties, so that
// everything after the video decoder sees an ordinary side-by-side movie.
//
// The decoder releases the two views of each access unit one after the
// other, base view first, with the same timestamps. A view whose partner is
// missing (a damaged second layer, a base picture the decoder dropped) is
// shown in both halves instead: never dropped, never joined with a picture
// of another moment, never out of order. Frames of ordinary streams pass
// unchanged.
//
// Which view is left: the frames' stereo 3D side data (each view's eye, else
// the primary eye, which is the base view's); the base view when nothing
// says.
//
// Threading: Join runs on the demux thread inside the video decoder's Decode
// and Drain, under the engine's videoDecoderLock; the decoder destroys the
// joiner under the same lock. Joined pictures come from a buffer pool and
// stay valid until their last holder frees them, on any thread, also after
// the joiner is gone.
#pragma once

#include <cstddef>
#include <vector>

#include "decode/ff_decode.h"
#include "decode/ff_views.h"
#include "decode/ffmpeg.h"

namespace velmora {

class CFFViewJoin {
 public:
  CFFViewJoin() = default;
  ~CFFViewJoin();
  CFFViewJoin(const CFFViewJoin&) = delete;
  CFFViewJoin& operator=(const CFFViewJoin&) = delete;

  // Joins the views among frames[first] on, as `context`'s frames say. The
  // frames replaced are freed; the list keeps its order.
  void Join(AVCodecContext* context, FrameList& frames, size_t first);

  // The same with each frame's view given (views[i] is that of
  // frames[first + i]) and the base view's id.
  void Join(FrameList& frames, size_t first, const std::vector<FrameView>& views,
            int32_t baseViewId);

 private:
  // A new picture with `left` and `right` side by side, the properties of
  // `base`; null when it cannot be made.
  AVFrame* SideBySide(const AVFrame* left, const AVFrame* right, const AVFrame* base);
  bool PreparePool(int32_t format, int32_t width, int32_t height);

  // Pictures of the current joined size and format.
  AVBufferPool* pool = nullptr;
  int32_t poolFormat = -1;
  int32_t poolWidth = 0;
  int32_t poolHeight = 0;
};

}  // namespace velmora
