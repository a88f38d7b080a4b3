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
  // Further state (picture buffer pool, source geometry) is private to the
  // implementation.
};

}  // namespace velmora
