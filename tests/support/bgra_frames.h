// Packed BGRA frames for renderer tests, shaped like the video converter's
// output, whose release can be counted.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>

#include "decode/ffmpeg.h"

namespace velmora::test {

// Pixels as 0xAARRGGBB values; in memory each is blue, green, red, alpha.
constexpr uint32_t kRed = 0xFFFF0000u;
constexpr uint32_t kBlue = 0xFF0000FFu;
constexpr uint32_t kGreen = 0xFF00FF00u;

using PixelFunction = std::function<uint32_t(int32_t x, int32_t y)>;

// A width x height frame with rows of linesize bytes (width * 4 when 0),
// pixel (x, y) = pixel(x, y), padding bytes 0xEE. When releases is given it
// counts the frame's release (its picture buffer going away).
inline AVFrame* MakeBgraFrame(int32_t width, int32_t height, const PixelFunction& pixel,
                              std::atomic<int>* releases = nullptr, int32_t linesize = 0) {
  if (linesize == 0) linesize = width * 4;
  const size_t size = size_t(linesize) * size_t(height > 0 ? height : 1);
  auto* data = static_cast<uint8_t*>(av_malloc(size));
  std::memset(data, 0xEE, size);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      const uint32_t value = pixel(x, y);
      std::memcpy(data + size_t(y) * linesize + size_t(x) * 4, &value, 4);
    }
  }
  AVFrame* frame = av_frame_alloc();
  frame->format = AV_PIX_FMT_BGRA;
  frame->width = width;
  frame->height = height;
  frame->linesize[0] = linesize;
  frame->buf[0] = av_buffer_create(
      data, size,
      [](void* opaque, uint8_t* bytes) {
        if (opaque) static_cast<std::atomic<int>*>(opaque)->fetch_add(1);
        av_free(bytes);
      },
      releases, 0);
  frame->data[0] = data;
  return frame;
}

// One colour everywhere.
inline AVFrame* MakeSolidFrame(int32_t width, int32_t height, uint32_t colour,
                               std::atomic<int>* releases = nullptr, int32_t linesize = 0) {
  return MakeBgraFrame(
      width, height, [colour](int32_t, int32_t) { return colour; }, releases, linesize);
}

// Left half one colour, right half another (the right half is the larger
// one for an odd width).
inline AVFrame* MakeSideBySideFrame(int32_t width, int32_t height, uint32_t left, uint32_t right,
                                    std::atomic<int>* releases = nullptr) {
  return MakeBgraFrame(
      width, height, [=](int32_t x, int32_t) { return x < width / 2 ? left : right; }, releases);
}

}  // namespace velmora::test
