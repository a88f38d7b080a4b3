// The time base that FFmpeg's probing of a stream gave its codec, as FFmpeg
// 5.1's av_stream_get_codec_timebase tells it: for codecs that count fields
// (H.264, MPEG-2) a frame is two ticks. FFmpeg 7.1 deprecates that call; it
// keeps the codec's frame rate in the stream's parameters instead, from
// which the same time base follows. This file alone asks which FFmpeg it is
// for that.
//
// Pure function of the stream; any thread that may read the stream.
#pragma once

#include "decode/ffmpeg.h"

namespace velmora {

// {0, 1} when the probing found no rate.
AVRational CodecTimeBaseOf(const AVStream* stream);

}  // namespace velmora
