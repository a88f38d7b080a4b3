/*
 * Turns the frame rate kept in the stream's parameters upside down into a codec time base, or asks
 * libavformat for it when built against older headers.
 */
#include "decode/ff_codec_time_base.h"

// libavcodec 60.31 (FFmpeg 6.1) put the codec's frame rate into the stream's
// parameters; 7.1 deprecates av_stream_get_codec_timebase.
#define VELMORA_FFMPEG_PARAMETER_FRAME_RATE (LIBAVCODEC_VERSION_INT >= AV_VERSION_INT(60, 31, 100))

namespace velmora {

AVRational CodecTimeBaseOf(const AVStream* stream) {
  if (stream == nullptr) return {0, 1};
#if VELMORA_FFMPEG_PARAMETER_FRAME_RATE
  const AVCodecParameters* parameters = stream->codecpar;
  if (parameters == nullptr || parameters->framerate.num <= 0 || parameters->framerate.den <= 0) {
    return {0, 1};
  }
  const AVCodecID codec = parameters->codec_id;
  const int ticksPerFrame = codec == AV_CODEC_ID_H264 || codec == AV_CODEC_ID_MPEG2VIDEO ? 2 : 1;
  AVRational base{0, 1};
  // The doubling is done in 64 bits and av_reduce brings the fraction back into int range: H.264
  // at 30000/1001 gives 1001/60000.
  av_reduce(&base.num, &base.den, parameters->framerate.den,
            int64_t(parameters->framerate.num) * ticksPerFrame, INT32_MAX);
  return base;
#else
  return av_stream_get_codec_timebase(stream);
#endif
}

}  // namespace velmora
