// Video frame converter: any decoded picture to packed BGRA of the requested
// size, one plane, rows of exactly width x 4 bytes.
//
// Threading: Convert runs on the video stage thread under the engine's
// videoScalerLock; the engine destroys the converter under the same lock.
// Pictures handed out stay valid until their receiver frees the frame, on
// any thread, also after a rebuild or the converter's destruction.
#pragma once

#include <cstdint>

#include "decode/ffmpeg.h"

namespace velmora {

struct VideoOutputFormat {
  int32_t pixelFormat = 0;
  int32_t width = 0;
  int32_t height = 0;
};

class CFFVideoScaler {
 public:
  CFFVideoScaler() = default;
  ~CFFVideoScaler();
  CFFVideoScaler(const CFFVideoScaler&) = delete;
  CFFVideoScaler& operator=(const CFFVideoScaler&) = delete;

  // 0 with a new frame in *out (owned by the caller); negative without one.
  int32_t Convert(AVFormatContext* formatContext, const AVFrame* source, AVFrame** out,
                  VideoOutputFormat requested);

  SwsContext* scaleContext = nullptr;
  VideoOutputFormat lastOutput{};
  int32_t rebuild = 0;

 private:
  bool NeedsRebuild(const AVFrame* source, VideoOutputFormat requested);
  void Rebuild(AVFormatContext* formatContext, const AVFrame* source, VideoOutputFormat requested);

  // Reference-counted pictures of the current output size: each output frame
  // holds one, so a picture stays intact until its frame is freed, also after
  // a rebuild or the converter's destruction.
  AVBufferPool* picturePool = nullptr;
  size_t poolPictureBytes = 0;  // the size of the pool's pictures
  // The source geometry the scaling context was built for.
  int32_t sourceWidth = 0;
  int32_t sourceHeight = 0;
  int32_t sourceFormat = AV_PIX_FMT_NONE;
};

}  // namespace velmora
