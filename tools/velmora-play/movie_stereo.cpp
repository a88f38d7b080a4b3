// The layout comes from the "stereo_mode" tag, which the Matroska demuxer
// sets in every FFmpeg version; the stream's stereo 3D side data is read only
// for a 2D movie, since the demuxer gives no tag for the stereo mode mono.
// FFmpeg up to 6.1 keeps that side data in AVStream.side_data, later versions
// in codecpar->coded_side_data (6.1 on), so the call depends on the version.
#include "movie_stereo.h"

#include <chrono>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/stereo3d.h>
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

// Whether the stream's stereo 3D side data says it holds one view.
bool SideDataSaysTwoD(const AVStream* stream) {
  size_t size = 0;
#if LIBAVFORMAT_VERSION_MAJOR < 61
  // Deprecated from 6.1 on, which also has the call below.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  const uint8_t* data = av_stream_get_side_data(stream, AV_PKT_DATA_STEREO3D, &size);
#pragma GCC diagnostic pop
#else
  const AVPacketSideData* side =
      av_packet_side_data_get(stream->codecpar->coded_side_data,
                              stream->codecpar->nb_coded_side_data, AV_PKT_DATA_STEREO3D);
  const uint8_t* data = side ? side->data : nullptr;
  if (side) size = side->size;
#endif
  return data && size >= sizeof(AVStereo3D) &&
         reinterpret_cast<const AVStereo3D*>(data)->type == AV_STEREO3D_2D;
}

}  // namespace

MovieStereo ReadMovieStereo(const std::string& url) {
  AVFormatContext* format = avformat_alloc_context();
  if (!format) return {};
  Clock::time_point deadline = Clock::now() + kReadLimit;
  format->interrupt_callback.callback = &PastDeadline;
  format->interrupt_callback.opaque = &deadline;
  // On failure avformat_open_input frees the context itself.
  if (avformat_open_input(&format, url.c_str(), nullptr, nullptr) < 0) return {};
  MovieStereo stereo;
  for (unsigned i = 0; i < format->nb_streams; ++i) {
    const AVStream* stream = format->streams[i];
    if (stream->codecpar->codec_type != AVMEDIA_TYPE_VIDEO ||
        (stream->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
      continue;
    }
    if (const AVDictionaryEntry* mode = av_dict_get(stream->metadata, "stereo_mode", nullptr, 0)) {
      stereo = MovieStereoFromStereoMode(mode->value);
    } else {
      stereo.mono = SideDataSaysTwoD(stream);
    }
    break;
  }
  avformat_close_input(&format);
  return stereo;
}

std::optional<StereoLayout> ReadMovieLayout(const std::string& url) {
  return ReadMovieStereo(url).layout;
}

}  // namespace velmora::play
