// The stream's stereo 3D side data is left out: FFmpeg 5.1 keeps it in
// AVStream.side_data, which later versions removed in favour of
// codecpar->coded_side_data (6.1 on), so no call reaches it in both. The
// "stereo_mode" tag is set by the Matroska demuxer in both.
#include "movie_stereo.h"

#include <chrono>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

namespace velmora::play {

namespace {

using Clock = std::chrono::steady_clock;

// A stream that does not answer in this time is opened without its layout
// by the library, which has its own patience.
constexpr auto kReadLimit = std::chrono::seconds(5);

int PastDeadline(void* deadline) {
  return Clock::now() >= *static_cast<const Clock::time_point*>(deadline) ? 1 : 0;
}

}  // namespace

std::optional<StereoLayout> ReadMovieLayout(const std::string& url) {
  AVFormatContext* format = avformat_alloc_context();
  if (!format) return std::nullopt;
  Clock::time_point deadline = Clock::now() + kReadLimit;
  format->interrupt_callback.callback = &PastDeadline;
  format->interrupt_callback.opaque = &deadline;
  // On failure avformat_open_input frees the context itself.
  if (avformat_open_input(&format, url.c_str(), nullptr, nullptr) < 0) return std::nullopt;
  std::optional<StereoLayout> layout;
  for (unsigned i = 0; i < format->nb_streams; ++i) {
    const AVStream* stream = format->streams[i];
    if (stream->codecpar->codec_type != AVMEDIA_TYPE_VIDEO ||
        (stream->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
      continue;
    }
    if (const AVDictionaryEntry* mode = av_dict_get(stream->metadata, "stereo_mode", nullptr, 0)) {
      layout = LayoutFromStereoMode(mode->value);
    }
    break;
  }
  avformat_close_input(&format);
  return layout;
}

}  // namespace velmora::play
