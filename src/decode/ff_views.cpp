#include "decode/ff_views.h"

extern "C" {
#include <libavutil/opt.h>
#include <libavutil/stereo3d.h>
}

// FFmpeg 7.1 (libavcodec 61.19) brought the view id side data, the primary
// eye of the stereo 3D side data and array options; 5.1 has none of them.
#define VELMORA_FFMPEG_MULTIVIEW (LIBAVCODEC_VERSION_INT >= AV_VERSION_INT(61, 19, 100))

namespace velmora {
namespace {

[[maybe_unused]] ViewEye EyeOfView(int view) {
  if (view == AV_STEREO3D_VIEW_LEFT) return ViewEye::kLeft;
  if (view == AV_STEREO3D_VIEW_RIGHT) return ViewEye::kRight;
  return ViewEye::kUnknown;
}

}  // namespace

bool AskForAllViews(const AVCodec* codec, AVDictionary** options) {
  if (codec == nullptr || codec->priv_class == nullptr || options == nullptr) return false;
  // Asked of the decoder itself, so that the answer is the library's that
  // runs, not that of the headers.
  const AVClass* decoderClass = codec->priv_class;
  if (av_opt_find(&decoderClass, "view_ids", nullptr, 0, AV_OPT_SEARCH_FAKE_OBJ) == nullptr) {
    return false;
  }
  return av_dict_set(options, "view_ids", "-1", 0) >= 0;  // -1: every view
}

FrameView ViewOf(const AVFrame* frame) {
  FrameView view;
#if VELMORA_FFMPEG_MULTIVIEW
  if (frame == nullptr) return view;
  const AVFrameSideData* id = av_frame_get_side_data(frame, AV_FRAME_DATA_VIEW_ID);
  if (id == nullptr || id->size < sizeof(int)) return view;
  view.multiview = true;
  view.viewId = *reinterpret_cast<const int*>(id->data);
  if (const AVFrameSideData* stereo = av_frame_get_side_data(frame, AV_FRAME_DATA_STEREO3D)) {
    if (stereo->size >= sizeof(AVStereo3D)) {
      const auto* info = reinterpret_cast<const AVStereo3D*>(stereo->data);
      view.eye = EyeOfView(info->view);
      view.primaryEye = info->primary_eye == AV_PRIMARY_EYE_LEFT    ? ViewEye::kLeft
                        : info->primary_eye == AV_PRIMARY_EYE_RIGHT ? ViewEye::kRight
                                                                    : ViewEye::kUnknown;
    }
  }
#else
  (void)frame;
#endif
  return view;
}

int32_t BaseViewId(AVCodecContext* context) {
#if VELMORA_FFMPEG_MULTIVIEW
  unsigned first = 0;
  if (context != nullptr && av_opt_get_array(context, "view_ids_available", AV_OPT_SEARCH_CHILDREN,
                                             0, 1, AV_OPT_TYPE_UINT, &first) >= 0) {
    return int32_t(first);
  }
#else
  (void)context;
#endif
  return 0;
}

void ForgetView(AVFrame* frame) {
  if (frame == nullptr) return;
  av_frame_remove_side_data(frame, AV_FRAME_DATA_STEREO3D);
#if VELMORA_FFMPEG_MULTIVIEW
  av_frame_remove_side_data(frame, AV_FRAME_DATA_VIEW_ID);
#endif
}

}  // namespace velmora
