// Reading a subtitle file into a track (subtitle_file.h).
#include "subtitle/subtitle_file.h"

#include <chrono>

#include "decode/ffmpeg_ptr.h"
#include "subtitle/subtitle_decoder.h"

namespace velmora {

namespace {

using Clock = std::chrono::steady_clock;

// Aborts an input operation once the input has delivered nothing for the
// stall timeout; each packet read starts it again.
struct StallWatch {
  // Set at construction, so opening and probing share one time allowance; the read loop then
  // renews it before each packet.
  Clock::time_point since = Clock::now();

  // Stays set once the limit is passed, so later callbacks keep aborting and the failure result
  // can tell a stall from other errors.
  bool stalled = false;

  // FFmpeg calls this repeatedly during blocking input work and gives the operation up when it
  // answers nonzero.
  static int Interrupt(void* opaque) {
    StallWatch* watch = static_cast<StallWatch*>(opaque);
    if (Clock::now() - watch->since > std::chrono::milliseconds(kSubtitleFileStallTimeoutMs)) {
      watch->stalled = true;
    }
    return watch->stalled ? 1 : 0;
  }
};

struct InputCloser {
  void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
using InputPtr = std::unique_ptr<AVFormatContext, InputCloser>;

}  // namespace

SubtitleFile ReadSubtitleFile(const std::string& path, ass_library* library, int64_t offsetUs,
                              int32_t canvasWidth, int32_t canvasHeight) {
  SubtitleFile result;
  // Declared before the input, so it is destroyed after it: the context holds a pointer to it
  // until closed.
  StallWatch watch;
  AVFormatContext* opening = avformat_alloc_context();
  const auto notOpened = [&](int error) {
    result.failure = SubtitleFileFailure::kNotOpened;
    result.openError = error;
    result.stalled = watch.stalled;
    // A move is needed because the result's track is a unique_ptr and cannot be copied.
    return std::move(result);
  };
  if (!opening) return notOpened(AVERROR(ENOMEM));
  // Set before opening, so that a stall during the open itself is caught too.
  opening->interrupt_callback.callback = &StallWatch::Interrupt;
  opening->interrupt_callback.opaque = &watch;
  const int opened = avformat_open_input(&opening, path.c_str(), nullptr, nullptr);
  if (opened < 0) return notOpened(opened);  // FFmpeg released the context
  InputPtr input(opening);
  const int probed = avformat_find_stream_info(input.get(), nullptr);
  if (probed < 0) return notOpened(probed);
  int subtitleStream = -1;
  // Looks at the streams beyond the first subtitle one as well, since a movie may list its
  // subtitles before its pictures or sound.
  for (unsigned i = 0; i < input->nb_streams; ++i) {
    const AVCodecParameters* parameters = input->streams[i]->codecpar;
    if (parameters->codec_type == AVMEDIA_TYPE_VIDEO ||
        parameters->codec_type == AVMEDIA_TYPE_AUDIO) {
      result.failure = SubtitleFileFailure::kNotSubtitles;  // a movie, not its subtitles
      return result;
    }
    if (parameters->codec_type == AVMEDIA_TYPE_SUBTITLE && subtitleStream < 0) {
      subtitleStream = int(i);
    }
  }
  if (subtitleStream < 0) {
    result.failure = SubtitleFileFailure::kNotSubtitles;
    return result;
  }
  const AVStream* stream = input->streams[subtitleStream];
  CFFSubtitleDecoder decoder(stream->codecpar, stream->time_base, canvasWidth, canvasHeight);
  auto track = std::make_unique<CSubtitleTrack>(
      CFFSubtitleDecoder::KindOf(stream->codecpar->codec_id), library);
  // The styles go in before the loop adds the first event.
  if (track->GetKind() == CSubtitleTrack::Kind::kText) track->SetTextStyles(decoder.TextStyles());

  PacketPtr packet(av_packet_alloc());
  // A decoder that did not open skips the loop, which ends as kNoEvents below.
  while (packet && decoder.IsOpen()) {
    watch.since = Clock::now();
    if (av_read_frame(input.get(), packet.get()) < 0) break;  // the end, or the input failed
    if (packet->stream_index == subtitleStream) decoder.Decode(packet.get(), *track, offsetUs);
    // Each read hands over a new reference, which is released for packets of other streams too.
    av_packet_unref(packet.get());
    if (track->EventCount() >= CSubtitleTrack::kMaxEvents) break;
  }
  // Only an empty track is a failure: if reading breaks off midway, the events gathered so far are
  // still returned.
  if (track->EventCount() == 0) {
    result.failure = SubtitleFileFailure::kNoEvents;
    return result;
  }
  result.track = std::move(track);
  return result;
}

}  // namespace velmora
