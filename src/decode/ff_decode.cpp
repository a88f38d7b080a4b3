#include "decode/ff_decode.h"

#include <cstring>

#include "decode/ff_view_join.h"
#include "decode/ff_views.h"

namespace velmora {
namespace {

// The codec parameters of the packet's stream, or null when the packet does
// not name a stream of this container.
const AVCodecParameters* PacketStreamParameters(const AVFormatContext* formatContext,
                                                const AVPacket* packet) {
  if (formatContext == nullptr || packet == nullptr) return nullptr;
  if (packet->stream_index < 0 ||
      static_cast<unsigned>(packet->stream_index) >= formatContext->nb_streams) {
    return nullptr;
  }
  const AVStream* stream = formatContext->streams[packet->stream_index];
  return stream != nullptr ? stream->codecpar : nullptr;
}

// The shared reopen rule over a decoder's two-field key (its ReopenKey): a
// forced open first, then the key's first field, then its second (at most
// one of them per packet), then a missing context. The forced open records
// both fields, so the packets after it do not recreate the context that has
// just been opened.
int32_t ReopenDecision(int32_t& forceOpen, int32_t& keptFirst, int32_t& keptSecond, bool hasContext,
                       const AVCodecParameters* parameters, int32_t first, int32_t second) {
  if (forceOpen != 0) {
    forceOpen = 0;
    if (parameters != nullptr) {
      keptFirst = first;
      keptSecond = second;
    }
    return 1;
  }
  if (parameters == nullptr) return hasContext ? 0 : 1;
  if (first != keptFirst) {
    keptFirst = first;
    return 1;
  }
  if (second != keptSecond) {
    keptSecond = second;
    return 1;
  }
  return hasContext ? 0 : 1;
}

}  // namespace

bool MarkedReallocated(const AVFrame* frame) {
  const AVDictionaryEntry* entry = av_dict_get(frame->metadata, kReallocatedKey, nullptr, 0);
  return entry != nullptr && std::strcmp(entry->value, kReallocatedTrue) == 0;
}

CFFDecodeBase::~CFFDecodeBase() {
  if (codecContext != nullptr) avcodec_free_context(&codecContext);
}

int32_t CFFDecodeBase::Decode(AVFormatContext* formatContext, AVPacket* packet, FrameList& frames) {
  bool reopened = false;
  if (NeedsReopen(formatContext, packet) != 0) {
    if (codecContext != nullptr) avcodec_free_context(&codecContext);
    const AVCodecParameters* parameters = PacketStreamParameters(formatContext, packet);
    if (parameters != nullptr) {
      codec = avcodec_find_decoder(parameters->codec_id);
      if (codec != nullptr) codecContext = avcodec_alloc_context3(codec);
      if (codecContext != nullptr && avcodec_parameters_to_context(codecContext, parameters) >= 0) {
        codecContext->thread_count = threadCount;  // 0: as many as the library sees fit
        openedThreadCount = threadCount;
        codecContext->thread_type = FF_THREAD_FRAME;
        AVDictionary* options = CreateOptions();
        // A context that does not open refuses every packet; it is kept so
        // that the same parameters do not cause a reopen on every packet.
        avcodec_open2(codecContext, codec, &options);
        av_dict_free(&options);
      } else if (codecContext != nullptr) {
        avcodec_free_context(&codecContext);
      }
    }
    reopened = true;
  }
  if (codecContext == nullptr) return -1;
  codecContext->skip_frame = skipFrame;
  const int sent = avcodec_send_packet(codecContext, packet);
  if (sent < 0) {
    NoteFailure(sent);
    return -1;
  }
  const size_t first = frames.size();
  const int32_t result = ReceiveFrames(reopened, frames);
  TakeReceived(frames, first);
  return result;
}

int32_t CFFDecodeBase::Drain(FrameList& frames) {
  if (codecContext == nullptr || !avcodec_is_open(codecContext)) return -1;
  // A picture that fails to decode is passed over, as while decoding: its
  // error may come back from the send that starts the drain or from a
  // receive, and the pictures held behind it still come. (A codec that was
  // drained already answers the receives with the end of its output.) The
  // bound only guards against a codec that would repeat an error for ever.
  avcodec_send_packet(codecContext, nullptr);
  const size_t first = frames.size();
  int32_t result = ReceiveFrames(false, frames);
  for (int32_t errors = 1; result < 0 && result != -1 && errors < kMaxDrainErrors; ++errors) {
    result = ReceiveFrames(false, frames);
  }
  TakeReceived(frames, first);
  // A drained codec refuses input until it is flushed; a growing input may
  // still bring more packets.
  avcodec_flush_buffers(codecContext);
  return result;
}

void CFFDecodeBase::Flush() {
  if (codecContext != nullptr && avcodec_is_open(codecContext)) avcodec_flush_buffers(codecContext);
}

void CFFDecodeBase::TakeReceived(FrameList&, size_t) {}

void CFFDecodeBase::NoteFailure(int error) {
  if (error == AVERROR(EAGAIN) || error == AVERROR_EOF) return;
  ++failures.count;
  failures.error = error;
}

bool CFFDecodeBase::TakeFailureRun(FailureRun* run) {
  if (failures.count < failuresTold + kFailureRun) return false;
  failuresTold = failures.count;
  *run = failures;
  return true;
}

int32_t CFFDecodeBase::ReceiveFrames(bool reopened, FrameList& frames) {
  AVFrame* spare = av_frame_alloc();
  if (spare == nullptr) return -1;
  for (;;) {
    const int result = avcodec_receive_frame(codecContext, spare);
    if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) {
      av_frame_free(&spare);
      return 0;
    }
    if (result < 0) {
      NoteFailure(result);
      av_frame_free(&spare);
      return result;
    }
    av_dict_set(&spare->metadata, kReallocatedKey, reopened ? kReallocatedTrue : kReallocatedFalse,
                0);
    frames.push_back(spare);
    failures = FailureRun{};
    failuresTold = 0;
    spare = av_frame_alloc();
    if (spare == nullptr) return -1;
  }
}

CFFDecodeVideo::CFFDecodeVideo() : viewJoin(std::make_unique<CFFViewJoin>()) {}

CFFDecodeVideo::~CFFDecodeVideo() = default;

int32_t CFFDecodeVideo::NeedsReopen(AVFormatContext* formatContext, AVPacket* packet) {
  const AVCodecParameters* parameters = PacketStreamParameters(formatContext, packet);
  return ReopenDecision(forceOpen, reopenKey.width, reopenKey.height, codecContext != nullptr,
                        parameters, parameters != nullptr ? parameters->width : 0,
                        parameters != nullptr ? parameters->height : 0);
}

AVDictionary* CFFDecodeVideo::CreateOptions() {
  AVDictionary* options = nullptr;
  av_dict_set(&options, "b", "2.5M", 0);
  AskForAllViews(codec, &options);
  return options;
}

void CFFDecodeVideo::TakeReceived(FrameList& frames, size_t first) {
  viewJoin->Join(codecContext, frames, first);
}

// One thread: sound frames are small, and a codec with frame threads (FLAC,
// ALAC) would hold back a frame per thread, a second and more of sound
// behind its pictures.
CFFDecodeAudio::CFFDecodeAudio() { threadCount = 1; }

CFFDecodeAudio::~CFFDecodeAudio() = default;

int32_t CFFDecodeAudio::NeedsReopen(AVFormatContext* formatContext, AVPacket* packet) {
  const AVCodecParameters* parameters = PacketStreamParameters(formatContext, packet);
  return ReopenDecision(forceOpen, reopenKey.codecId, reopenKey.sampleRate, codecContext != nullptr,
                        parameters, parameters != nullptr ? parameters->codec_id : 0,
                        parameters != nullptr ? parameters->sample_rate : 0);
}

AVDictionary* CFFDecodeAudio::CreateOptions() { return nullptr; }

}  // namespace velmora
