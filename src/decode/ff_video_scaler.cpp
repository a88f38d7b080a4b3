#include "decode/ff_video_scaler.h"

#include "decode/ff_decode.h"

namespace velmora {
namespace {

bool SameOutput(const VideoOutputFormat& a, const VideoOutputFormat& b) {
  return a.pixelFormat == b.pixelFormat && a.width == b.width && a.height == b.height;
}

}  // namespace

CFFVideoScaler::~CFFVideoScaler() {
  // Pictures still held by their receivers keep the pool's memory until they
  // are freed; the pool itself goes with the last of them.
  av_buffer_pool_uninit(&picturePool);
  if (scaleContext != nullptr) sws_freeContext(scaleContext);
}

int32_t CFFVideoScaler::Convert(AVFormatContext* formatContext, const AVFrame* source,
                                AVFrame** out, VideoOutputFormat requested) {
  if (source == nullptr || source->data[0] == nullptr || out == nullptr) return AVERROR(EINVAL);
  if (MarkedReallocated(source)) rebuild = 1;
  if (NeedsRebuild(source, requested)) Rebuild(formatContext, source, requested);
  if (scaleContext == nullptr || picturePool == nullptr) return AVERROR(EINVAL);

  AVFrame* frame = av_frame_alloc();
  if (frame == nullptr) return -1;
  frame->buf[0] = av_buffer_pool_get(picturePool);
  if (frame->buf[0] == nullptr) {
    av_frame_free(&frame);
    return AVERROR(ENOMEM);
  }
  const auto format = static_cast<AVPixelFormat>(requested.pixelFormat);
  int result = av_image_fill_arrays(frame->data, frame->linesize, frame->buf[0]->data, format,
                                    requested.width, requested.height, 1);
  if (result < 0) {
    av_frame_free(&frame);
    return result;
  }
  result = sws_scale(scaleContext, source->data, source->linesize, 0, source->height, frame->data,
                     frame->linesize);
  if (result < 0) {
    av_frame_free(&frame);
    return result;
  }
  frame->width = requested.width;
  frame->height = requested.height;
  frame->format = requested.pixelFormat;
  frame->pts = source->pts;
  frame->pkt_dts = source->pkt_dts;
  *out = frame;
  return 0;
}

// A forced rebuild leaves `lastOutput` alone; a changed request is recorded.
// A missing context or pool, or a source of another size or pixel format
// than the context was built for, also rebuilds.
bool CFFVideoScaler::NeedsRebuild(const AVFrame* source, VideoOutputFormat requested) {
  if (rebuild != 0) {
    rebuild = 0;
    return true;
  }
  if (!SameOutput(requested, lastOutput)) {
    lastOutput = requested;
    return true;
  }
  if (scaleContext == nullptr || picturePool == nullptr) return true;
  return source->width != sourceWidth || source->height != sourceHeight ||
         source->format != sourceFormat;
}

void CFFVideoScaler::Rebuild(AVFormatContext* formatContext, const AVFrame* source,
                             VideoOutputFormat requested) {
  const auto format = static_cast<AVPixelFormat>(requested.pixelFormat);
  const int size = av_image_get_buffer_size(format, requested.width, requested.height, 1);
  // Pictures of the same size come from the same pool: a rebuild for the
  // same output (the second frame of every movie, a reopened decoder) does
  // not add a second pool's pictures to those still held.
  if (size <= 0 || size_t(size) != poolPictureBytes) {
    av_buffer_pool_uninit(&picturePool);
    poolPictureBytes = 0;
  }
  if (scaleContext != nullptr) {
    sws_freeContext(scaleContext);
    scaleContext = nullptr;
  }
  sourceWidth = source->width;
  sourceHeight = source->height;
  sourceFormat = source->format;
  if (formatContext == nullptr) return;

  // The scaler aborts the process on a pixel format it does not know, so
  // both are checked first.
  const auto sourcePixelFormat = static_cast<AVPixelFormat>(source->format);
  if (sws_isSupportedInput(sourcePixelFormat) <= 0 || sws_isSupportedOutput(format) <= 0) return;
  scaleContext = sws_getContext(source->width, source->height, sourcePixelFormat, requested.width,
                                requested.height, format, SWS_BICUBIC, nullptr, nullptr, nullptr);
  if (scaleContext == nullptr || size <= 0 || picturePool != nullptr) return;
  picturePool = av_buffer_pool_init(static_cast<size_t>(size), nullptr);
  if (picturePool != nullptr) poolPictureBytes = size_t(size);
}

}  // namespace velmora
