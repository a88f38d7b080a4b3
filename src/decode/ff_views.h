// What FFmpeg says about the views of a multiview (MV-HEVC, "spatial") video
// stream, in one place. FFmpeg 7.1 and later decode the second layer when
// asked and mark each frame with its view id and eye; 5.1 decodes the base
// layer only and marks nothing. This is the one file of the library that asks
// which FFmpeg it is built against.
//
// Pure functions of their arguments; any thread that may use the objects.
#pragma once

#include "decode/ffmpeg.h"

namespace velmora {

enum class ViewEye { kUnknown, kLeft, kRight };

// The view a decoded frame holds.
struct FrameView {
  bool multiview = false;  // one view of a multiview stream: the rest is set
  int32_t viewId = 0;
  ViewEye eye = ViewEye::kUnknown;  // from the frame's stereo 3D side data
  // The eye of the stream's primary (base) view, when the side data names it.
  ViewEye primaryEye = ViewEye::kUnknown;
};

// Asks the decoder `codec` for every view of its stream when it can decode
// more than one (HEVC, FFmpeg 7.1 on): true with the option set in *options.
bool AskForAllViews(const AVCodec* codec, AVDictionary** options);

// The view `frame` holds; multiview false for frames of ordinary streams.
FrameView ViewOf(const AVFrame* frame);

// The view id of the stream's base layer as the open decoder reports it; 0
// when it does not say.
int32_t BaseViewId(AVCodecContext* context);

// Removes what marks `frame` as one view (view id, stereo 3D side data).
void ForgetView(AVFrame* frame);

}  // namespace velmora
