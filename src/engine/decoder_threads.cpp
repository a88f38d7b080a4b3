#include "engine/decoder_threads.h"

#include <algorithm>
#include <cmath>

#include "engine/frame_stage.h"

namespace velmora {
namespace {

// Frame rates outside this range are taken as unknown (a container's tick
// rate given as frame rate, or no rate at all); down to one picture in 10 s
// (stills, slideshows), where the library's choice of threads would hold
// back minutes of pictures.
constexpr double kMinFrameRate = 0.1;
constexpr double kMaxFrameRate = 240.0;
// avg_frame_rate and r_frame_rate within this ratio of each other (or of a
// field rate, twice the frame rate) describe one constant rate.
constexpr double kRateTolerance = 0.015;

// Frames ahead of a newly pushed audio frame: the full stage, the one its
// consumer holds while it waits for the sink, and the sink's buffers, the
// front one half played on average.
constexpr double kSinkBuffers = 10.0;
constexpr double kAudioFramesAhead =
    double(CFrameStage::kCapacity) + 1.0 + kSinkBuffers - 0.5 + kAudioExtraFrames;
// Frames ahead of a newly pushed video frame: the stage's consumer starts as
// soon as kDeliverThreshold frames are unread.
constexpr double kVideoFramesAhead = double(CFrameStage::kDeliverThreshold) - 1.0;
// More reordering than this is taken as a wrong report.
constexpr int32_t kMaxReorderFrames = 16;

double RateOf(AVRational rate) {
  if (rate.num <= 0 || rate.den <= 0) return 0.0;
  const double value = double(rate.num) / double(rate.den);
  return value >= kMinFrameRate && value <= kMaxFrameRate ? value : 0.0;
}

bool Near(double value, double target) { return std::fabs(value / target - 1.0) <= kRateTolerance; }

bool IsInterlaced(AVFieldOrder order) {
  return order == AV_FIELD_TT || order == AV_FIELD_BB || order == AV_FIELD_TB ||
         order == AV_FIELD_BT;
}

// Ticks of the codec's time base per frame: the codecs whose time base
// counts fields give a frame two.
int32_t CodecTicksPerFrame(AVCodecID codec) {
  switch (codec) {
    case AV_CODEC_ID_H264:
    case AV_CODEC_ID_MPEG2VIDEO:
      return 2;
    default:
      return 1;
  }
}

// r_frame_rate as frames per second: of interlaced pictures it may count the
// fields (each field its own packet), which the codec's own frame rate
// tells: r_frame_rate is then twice it.
double FramesOfRealRate(const DecoderThreadInput& input, double real) {
  if (real <= 0.0 || !IsInterlaced(input.fieldOrder)) return real;
  const double codec = CodecFrameRate(input);
  if (codec > 0.0 && Near(real, 2.0 * codec)) return real / 2.0;
  return real;
}

}  // namespace

double CodecFrameRate(const DecoderThreadInput& input) {
  const AVRational base = input.codecTimeBase;
  if (base.num <= 0 || base.den <= 0) return 0.0;
  const double rate = double(base.den) / (double(base.num) * CodecTicksPerFrame(input.videoCodec));
  return rate >= kMinFrameRate && rate <= kMaxFrameRate ? rate : 0.0;
}

double VideoFrameMs(const DecoderThreadInput& input) {
  const double average = RateOf(input.averageFrameRate);
  const double real = RateOf(input.realFrameRate);
  if (average > 0.0 && real > 0.0 && !Near(real, average) && !Near(real, 2.0 * average)) {
    return 0.0;  // variable frame rate
  }
  const double rate = average > 0.0 ? average : FramesOfRealRate(input, real);
  if (rate <= 0.0) return 0.0;
  // A time base coarser than the frame duration cannot time the frames.
  if (input.videoTimeBase.num > 0 && input.videoTimeBase.den > 0 &&
      double(input.videoTimeBase.num) / double(input.videoTimeBase.den) > 1.0 / rate * 1.01) {
    return 0.0;
  }
  return 1000.0 / rate;
}

int32_t UsualAudioFrameSize(AVCodecID codec, int32_t sampleRate) {
  switch (codec) {
    case AV_CODEC_ID_AAC:
      return 1024;
    case AV_CODEC_ID_AC3:
    case AV_CODEC_ID_EAC3:
      return 1536;
    case AV_CODEC_ID_MP1:
      return 384;
    case AV_CODEC_ID_MP2:
      return 1152;
    case AV_CODEC_ID_MP3:
      return sampleRate > 0 && sampleRate < 32000 ? 576 : 1152;  // MPEG-2 half rates
    case AV_CODEC_ID_OPUS:
      return sampleRate > 0 ? sampleRate / 50 : 0;  // 20 ms
    case AV_CODEC_ID_DTS:
      return 512;
    default:
      return 0;  // PCM, Vorbis, FLAC and others: frames of varying size
  }
}

double AudioFrameMs(const DecoderThreadInput& input) {
  if (input.audioSampleRate <= 0) return 0.0;
  const int32_t size = input.audioFrameSize > 0
                           ? input.audioFrameSize
                           : UsualAudioFrameSize(input.audioCodec, input.audioSampleRate);
  if (size <= 0) return 0.0;
  return 1000.0 * double(size) / double(input.audioSampleRate);
}

int32_t ChooseVideoDecoderThreads(const DecoderThreadInput& input, int32_t maxThreads) {
  const double frameMs = VideoFrameMs(input);
  if (frameMs <= 0.0) return kLibraryThreadChoice;
  if (maxThreads <= 0) {
    maxThreads = frameMs <= kHighRateFrameMs + 0.01 ? kMaxHighRateVideoDecoderThreads
                                                    : kMaxVideoDecoderThreads;
  }
  if (!input.hasAudio) return std::min(kSilentMovieThreads, maxThreads);
  const double audioMs = AudioFrameMs(input);
  if (audioMs <= 0.0) return kLibraryThreadChoice;
  // offset = (threads - 1 + kVideoFramesAhead + R) F + kVideoOutputMs - kAudioFramesAhead A
  const double reorder = double(std::clamp(input.reorderFrames, 0, kMaxReorderFrames));
  const double exact = (kTargetOffsetMs - kVideoOutputMs + kAudioFramesAhead * audioMs) / frameMs -
                       kVideoFramesAhead + 1.0 - reorder;
  const double rounded = std::round(exact);
  if (rounded < 1.0) return 1;
  if (rounded > double(maxThreads)) return maxThreads;
  return int32_t(rounded);
}

int32_t CapThreadsForPicture(int32_t threads, int32_t width, int32_t height) {
  if (threads == kLibraryThreadChoice || width <= 0 || height <= 0) return threads;
  const double fit = std::floor(kDecoderPictureBytes / (double(width) * double(height) * 1.5));
  const int32_t most = fit >= double(threads) ? threads : std::max(int32_t(fit), kMinSizedThreads);
  return std::min(threads, most);
}

}  // namespace velmora
