// libFuzzer target of the open-and-decode path. The fuzz input is opened as a
// container through a reader over its bytes; the first video stream and the
// first audio stream are read packet by packet as the demux loop reads them
// (the presentation timestamp replaced by the decoding one), decoded by the
// stream decoders and converted as the stage steps convert them (packed BGRA
// of the engine's width, 16-bit stereo at 44100 Hz), with a seek and a flush
// half-way. Besides the sanitizers, the converters' promises are checked:
// a frame that breaks one stops the run.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

#include "decode/ff_audio_resampler.h"
#include "decode/ff_decode.h"
#include "decode/ff_video_scaler.h"
#include "decode/ffmpeg.h"
#include "engine/ff_player.h"

namespace {

using velmora::CFFAudioResampler;
using velmora::CFFDecodeAudio;
using velmora::CFFDecodeBase;
using velmora::CFFDecodeVideo;
using velmora::CFFVideoScaler;
using velmora::FrameList;

constexpr int kReaderBufferBytes = 4096;
// Enough packets to go through a small movie and its seek, few enough that
// every input finishes quickly.
constexpr int kMaxPackets = 240;
// Longest a demuxer may spend on one input before it is interrupted.
constexpr int64_t kInputBudgetNs = 3'000'000'000;

struct Input {
  const uint8_t* data = nullptr;
  size_t size = 0;
  size_t position = 0;
  int64_t deadline = 0;
};

int ReadInput(void* opaque, uint8_t* buffer, int size) {
  auto* input = static_cast<Input*>(opaque);
  if (input->position >= input->size) return AVERROR_EOF;
  const size_t count = std::min(size_t(size), input->size - input->position);
  std::memcpy(buffer, input->data + input->position, count);
  input->position += count;
  return int(count);
}

int64_t SeekInput(void* opaque, int64_t offset, int whence) {
  auto* input = static_cast<Input*>(opaque);
  if (whence & AVSEEK_SIZE) return int64_t(input->size);
  int64_t base = 0;
  switch (whence & ~AVSEEK_FORCE) {
    case SEEK_SET:
      break;
    case SEEK_CUR:
      base = int64_t(input->position);
      break;
    case SEEK_END:
      base = int64_t(input->size);
      break;
    default:
      return -1;
  }
  if (offset > std::numeric_limits<int64_t>::max() - base) return -1;
  const int64_t target = base + offset;
  if (target < 0 || target > int64_t(input->size)) return -1;
  input->position = size_t(target);
  return target;
}

int Interrupt(void* opaque) {
  return velmora::SteadyNowNs() > static_cast<Input*>(opaque)->deadline;
}

void Check(bool promise) {
  if (!promise) __builtin_trap();
}

// Reads the first and the last byte the frame's plane 0 claims, so that a
// plane shorter than its geometry shows up.
void TouchPlane(const AVFrame* frame, size_t bytes) {
  if (bytes == 0) return;
  volatile uint8_t first = frame->data[0][0];
  volatile uint8_t last = frame->data[0][bytes - 1];
  (void)first;
  (void)last;
}

void ConvertVideo(AVFormatContext* context, CFFVideoScaler& scaler, AVFrame* decoded) {
  const velmora::VideoOutputFormat request{
      AV_PIX_FMT_BGRA, velmora::VideoOutputWidth(decoded->width, decoded->height),
      velmora::VideoOutputHeight(decoded->height)};
  AVFrame* converted = nullptr;
  if (scaler.Convert(context, decoded, &converted, request) < 0) return;
  Check(converted != nullptr && converted->format == AV_PIX_FMT_BGRA);
  Check(converted->width == request.width && converted->height == request.height);
  Check(converted->width % 8 == 0 && converted->linesize[0] == converted->width * 4);
  TouchPlane(converted, size_t(converted->linesize[0]) * size_t(converted->height));
  av_frame_free(&converted);
}

void ConvertAudio(AVFormatContext* context, CFFAudioResampler& resampler, AVFrame* decoded) {
  velmora::AudioOutputFormat request;
  request.sampleFormat = AV_SAMPLE_FMT_S16;
  av_channel_layout_default(&request.channelLayout, 2);
  request.sampleRate = 44100;
  AVFrame* converted = nullptr;
  if (resampler.Convert(context, decoded, &converted, request) < 0) return;
  Check(converted != nullptr && converted->format == AV_SAMPLE_FMT_S16);
  Check(converted->ch_layout.nb_channels == 2 && converted->sample_rate == 44100);
  Check(converted->nb_samples >= 0);
  TouchPlane(converted, size_t(converted->nb_samples) * 4);
  av_frame_free(&converted);
}

// Decodes one packet and converts what it releases; every decoded frame
// carries its marker.
template <typename Convert>
void Route(AVFormatContext* context, AVPacket* packet, CFFDecodeBase& decoder, Convert convert) {
  FrameList frames;
  decoder.Decode(context, packet, frames);
  for (AVFrame*& frame : frames) {
    const AVDictionaryEntry* marker =
        av_dict_get(frame->metadata, velmora::kReallocatedKey, nullptr, 0);
    Check(marker != nullptr && (std::strcmp(marker->value, velmora::kReallocatedTrue) == 0 ||
                                std::strcmp(marker->value, velmora::kReallocatedFalse) == 0));
    convert(frame);
    av_frame_free(&frame);
  }
}

void Flush(CFFDecodeBase& decoder) {
  if (decoder.codecContext != nullptr && avcodec_is_open(decoder.codecContext)) {
    avcodec_flush_buffers(decoder.codecContext);
  }
}

int FirstStream(const AVFormatContext* context, AVMediaType type) {
  for (unsigned i = 0; i < context->nb_streams; ++i) {
    if (context->streams[i]->codecpar && context->streams[i]->codecpar->codec_type == type) {
      return int(i);
    }
  }
  return -1;
}

void Play(AVFormatContext* context) {
  const int videoIndex = FirstStream(context, AVMEDIA_TYPE_VIDEO);
  const int audioIndex = FirstStream(context, AVMEDIA_TYPE_AUDIO);
  CFFDecodeVideo videoDecoder;
  CFFDecodeAudio audioDecoder;
  CFFVideoScaler scaler;
  CFFAudioResampler resampler;
  videoDecoder.forceOpen = 1;
  audioDecoder.forceOpen = 1;
  scaler.rebuild = 1;
  resampler.rebuild = 1;

  AVPacket* packet = av_packet_alloc();
  for (int count = 0; packet != nullptr && count < kMaxPackets; ++count) {
    if (count == kMaxPackets / 2) {
      avformat_seek_file(context, videoIndex, std::numeric_limits<int64_t>::min(), 0,
                         std::numeric_limits<int64_t>::max(), 0);
      Flush(audioDecoder);
      Flush(videoDecoder);
    }
    if (av_read_frame(context, packet) < 0) break;
    packet->pts = packet->dts;
    const int index = packet->stream_index;
    if (index == videoIndex) {
      Route(context, packet, videoDecoder,
            [&](AVFrame* frame) { ConvertVideo(context, scaler, frame); });
    } else if (index == audioIndex) {
      Route(context, packet, audioDecoder,
            [&](AVFrame* frame) { ConvertAudio(context, resampler, frame); });
    }
    av_packet_unref(packet);
  }
  av_packet_free(&packet);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  av_log_set_level(AV_LOG_QUIET);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input input{data, size, 0, velmora::SteadyNowNs() + kInputBudgetNs};
  auto* buffer = static_cast<unsigned char*>(av_malloc(kReaderBufferBytes));
  AVIOContext* reader =
      avio_alloc_context(buffer, kReaderBufferBytes, 0, &input, &ReadInput, nullptr, &SeekInput);
  AVFormatContext* context = avformat_alloc_context();
  if (reader == nullptr || context == nullptr) {
    if (reader == nullptr) av_free(buffer);
    avformat_free_context(context);
    if (reader != nullptr) av_freep(&reader->buffer);
    avio_context_free(&reader);
    return 0;
  }
  context->pb = reader;
  context->flags |= AVFMT_FLAG_CUSTOM_IO;
  context->interrupt_callback.callback = &Interrupt;
  context->interrupt_callback.opaque = &input;
  // On failure FFmpeg frees the context; the reader stays ours.
  if (avformat_open_input(&context, nullptr, nullptr, nullptr) >= 0) {
    if (avformat_find_stream_info(context, nullptr) >= 0) Play(context);
    avformat_close_input(&context);
  }
  av_freep(&reader->buffer);
  avio_context_free(&reader);
  return 0;
}
