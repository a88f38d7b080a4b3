// Owning pointers over FFmpeg's frames and packets: each releases its object
// with FFmpeg's own free function when it goes.
#pragma once

#include <memory>

#include "decode/ffmpeg.h"

namespace velmora {

struct AVFrameFree {
  void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
using FramePtr = std::unique_ptr<AVFrame, AVFrameFree>;

struct AVPacketFree {
  void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
using PacketPtr = std::unique_ptr<AVPacket, AVPacketFree>;

}  // namespace velmora
