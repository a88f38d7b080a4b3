// The stream's stereo 3D side data sits in AVStream.side_data in FFmpeg 5.1,
// in codecpar->coded_side_data from 6.1 on (the former deprecated in 7.1),
// and the multilayer disposition exists from 7.1 on: those two are read
// with the version in mind, here alone. The "stereo_mode" tag is set by the
// Matroska demuxer in both.
#include "movie_stereo.h"

#include <algorithm>
#include <chrono>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/opt.h>
#include <libavutil/stereo3d.h>
}

#include "hevc_layers.h"

#define VELMORA_PLAY_CODED_SIDE_DATA (LIBAVCODEC_VERSION_INT >= AV_VERSION_INT(60, 30, 100))
#define VELMORA_PLAY_MULTILAYER (LIBAVCODEC_VERSION_INT >= AV_VERSION_INT(61, 19, 100))

namespace velmora::play {

namespace {

using Clock = std::chrono::steady_clock;

// A stream that does not answer in this time is opened without its layout
// by the library, which has its own patience.
constexpr auto kReadLimit = std::chrono::seconds(5);

int PastDeadline(void* deadline) {
  return Clock::now() >= *static_cast<const Clock::time_point*>(deadline) ? 1 : 0;
}

const AVStereo3D* StreamStereo3D(const AVStream* stream) {
#if VELMORA_PLAY_CODED_SIDE_DATA
  const AVPacketSideData* data =
      av_packet_side_data_get(stream->codecpar->coded_side_data,
                              stream->codecpar->nb_coded_side_data, AV_PKT_DATA_STEREO3D);
  if (data == nullptr || data->size < sizeof(AVStereo3D)) return nullptr;
  return reinterpret_cast<const AVStereo3D*>(data->data);
#else
  size_t size = 0;
  const uint8_t* data = av_stream_get_side_data(stream, AV_PKT_DATA_STEREO3D, &size);
  if (data == nullptr || size < sizeof(AVStereo3D)) return nullptr;
  return reinterpret_cast<const AVStereo3D*>(data);
#endif
}

bool MarkedMultilayer(const AVStream* stream) {
#if VELMORA_PLAY_MULTILAYER
  return (stream->disposition & AV_DISPOSITION_MULTILAYER) != 0;
#else
  (void)stream;
  return false;
#endif
}

// Side data of pictures packed side by side or stacked gives their layout;
// a stereo type without packing (the views in layers) or frame-sequential
// views mark a spatial movie.
void ReadStereo3D(const AVStereo3D& stereo, MovieStereo& found) {
  const bool inverted = (stereo.flags & AV_STEREO3D_FLAG_INVERT) != 0;
  switch (stereo.type) {
    case AV_STEREO3D_SIDEBYSIDE:
      found.layout = StereoLayout{false, inverted};
      return;
    case AV_STEREO3D_TOPBOTTOM:
      found.layout = StereoLayout{true, inverted};
      return;
    case AV_STEREO3D_FRAMESEQUENCE:
#if VELMORA_PLAY_MULTILAYER
    case AV_STEREO3D_UNSPEC:
#endif
      found.spatial = true;
      return;
    default:
      return;
  }
}

}  // namespace

MovieStereo ReadMovieStereo(const std::string& url) {
  MovieStereo found;
  AVFormatContext* format = avformat_alloc_context();
  if (!format) return found;
  Clock::time_point deadline = Clock::now() + kReadLimit;
  format->interrupt_callback.callback = &PastDeadline;
  format->interrupt_callback.opaque = &deadline;
  // On failure avformat_open_input frees the context itself.
  if (avformat_open_input(&format, url.c_str(), nullptr, nullptr) < 0) return found;
  for (unsigned i = 0; i < format->nb_streams; ++i) {
    const AVStream* stream = format->streams[i];
    const AVCodecParameters* codec = stream->codecpar;
    if (codec->codec_type != AVMEDIA_TYPE_VIDEO ||
        (stream->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
      continue;
    }
    if (const AVDictionaryEntry* mode = av_dict_get(stream->metadata, "stereo_mode", nullptr, 0)) {
      found.layout = LayoutFromStereoMode(mode->value);
    }
    if (const AVStereo3D* stereo = StreamStereo3D(stream)) ReadStereo3D(*stereo, found);
    if (codec->codec_id == AV_CODEC_ID_HEVC &&
        (MarkedMultilayer(stream) ||
         HevcHasSecondLayer(codec->extradata, size_t(std::max(codec->extradata_size, 0))))) {
      found.spatial = true;
    }
    break;
  }
  avformat_close_input(&format);
  // The views of a spatial movie come out of the library side by side.
  if (found.spatial) found.layout.reset();
  return found;
}

std::optional<StereoLayout> ReadMovieLayout(const std::string& url) {
  return ReadMovieStereo(url).layout;
}

bool ShowsBothViewsOfSpatialMovies() {
  const AVCodec* decoder = avcodec_find_decoder(AV_CODEC_ID_HEVC);
  if (decoder == nullptr || decoder->priv_class == nullptr) return false;
  const AVClass* decoderClass = decoder->priv_class;
  return av_opt_find(&decoderClass, "view_ids", nullptr, 0, AV_OPT_SEARCH_FAKE_OBJ) != nullptr;
}

}  // namespace velmora::play
