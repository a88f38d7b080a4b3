// The stream's stereo 3D side data sits in AVStream.side_data in FFmpeg 5.1,
// in codecpar->coded_side_data from 6.1 on (the former deprecated in 7.1),
// and the multilayer disposition exists from 7.1 on: those two are read
// with the version in mind, here alone. The "stereo_mode" tag is set by the
// Matroska demuxer in both.
// A 2D movie is one whose stereo mode is mono, or, without a layout from
// that tag, whose side data says 2D.
#include "movie_probe.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <system_error>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libavutil/stereo3d.h>
}

#include "hevc_layers.h"

#define VELMORA_PLAY_CODED_SIDE_DATA (LIBAVCODEC_VERSION_INT >= AV_VERSION_INT(60, 30, 100))
#define VELMORA_PLAY_MULTILAYER (LIBAVCODEC_VERSION_INT >= AV_VERSION_INT(61, 19, 100))

namespace velmora::play {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kNoDataLimit = std::chrono::seconds(kProbeNoDataSeconds);

// The interrupt callback's view of one probe: the wait ends when the caller
// cancels or when no data has arrived for kNoDataLimit.
struct Watch {
  const std::atomic<bool>* cancel = nullptr;
  AVFormatContext* format = nullptr;
  Clock::time_point deadline;
  int64_t position = -1;
  bool givenUp = false;

  void Restart() { deadline = Clock::now() + kNoDataLimit; }
};

int Interrupted(void* opaque) {
  Watch& watch = *static_cast<Watch*>(opaque);
  if (watch.cancel->load()) {
    watch.givenUp = true;
    return 1;
  }
  // Data arriving moves the input's position (once its I/O context exists).
  if (watch.format->pb && watch.format->pb->pos != watch.position) {
    watch.position = watch.format->pb->pos;
    watch.Restart();
  }
  if (Clock::now() < watch.deadline) return 0;
  watch.givenUp = true;
  return 1;
}

const AVStream* FirstVideoStream(const AVFormatContext* format) {
  for (unsigned i = 0; i < format->nb_streams; ++i) {
    const AVStream* stream = format->streams[i];
    if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
        !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
      return stream;
    }
  }
  return nullptr;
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
// views mark a spatial movie; 2D marks a 2D movie.
void ReadStereo3D(const AVStereo3D& stereo, MovieInfo& info) {
  const bool inverted = (stereo.flags & AV_STEREO3D_FLAG_INVERT) != 0;
  switch (stereo.type) {
    case AV_STEREO3D_SIDEBYSIDE:
      info.stereoMode = StereoLayout{false, inverted};
      return;
    case AV_STEREO3D_TOPBOTTOM:
      info.stereoMode = StereoLayout{true, inverted};
      return;
    case AV_STEREO3D_FRAMESEQUENCE:
#if VELMORA_PLAY_MULTILAYER
    case AV_STEREO3D_UNSPEC:
#endif
      info.spatial = true;
      return;
    case AV_STEREO3D_2D:
      info.mono = info.mono || !info.stereoMode;
      return;
    default:
      return;
  }
}

void ReadInfo(AVFormatContext* format, MovieInfo& info) {
  if (const AVDictionaryEntry* title = av_dict_get(format->metadata, "title", nullptr, 0)) {
    info.title = title->value;
  }
  const AVStream* stream = FirstVideoStream(format);
  if (!stream) return;
  if (const AVDictionaryEntry* mode = av_dict_get(stream->metadata, "stereo_mode", nullptr, 0)) {
    info.stereoMode = LayoutFromStereoMode(mode->value);
    info.mono = StereoModeIsMono(mode->value);
  }
  if (const AVStereo3D* stereo = StreamStereo3D(stream)) ReadStereo3D(*stereo, info);
  const AVCodecParameters* codec = stream->codecpar;
  if (codec->codec_id == AV_CODEC_ID_HEVC &&
      (MarkedMultilayer(stream) ||
       HevcHasSecondLayer(codec->extradata, size_t(std::max(codec->extradata_size, 0))))) {
    info.spatial = true;
  }
  // The views of a spatial movie come out of the library side by side.
  if (info.spatial) info.stereoMode.reset();
  info.frame.width = stream->codecpar->width;
  info.frame.height = stream->codecpar->height;
  const AVRational pixel =
      av_guess_sample_aspect_ratio(format, const_cast<AVStream*>(stream), nullptr);
  info.frame.pixelNum = pixel.num;
  info.frame.pixelDen = pixel.den;
}

std::filesystem::path FromUtf8(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

}  // namespace

bool IsUrl(const std::string& movie) {
  const size_t colon = movie.find("://");
  if (colon == std::string::npos || colon == 0) return false;
  for (size_t i = 0; i < colon; ++i) {
    const char c = movie[i];
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') {
      return false;
    }
  }
  return true;
}

std::optional<std::string> LocalFileProblem(const std::string& utf8Path) {
  const std::filesystem::path path = FromUtf8(utf8Path);
  std::error_code ec;
  const std::filesystem::file_status status = std::filesystem::status(path, ec);
  if (status.type() == std::filesystem::file_type::not_found) {
    return std::make_error_code(std::errc::no_such_file_or_directory).message();
  }
  if (ec) return ec.message();
  if (status.type() == std::filesystem::file_type::directory) {
    return std::make_error_code(std::errc::is_a_directory).message();
  }
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return std::generic_category().message(errno != 0 ? errno : int(std::errc::permission_denied));
  }
  return std::nullopt;
}

ProbeResult ProbeMovie(const std::string& url, const std::atomic<bool>& cancel) {
  // The library has said why a movie does not open; FFmpeg's log would only
  // repeat it.
  av_log_set_level(AV_LOG_QUIET);
  ProbeResult result;
  AVFormatContext* format = avformat_alloc_context();
  if (!format) return result;
  Watch watch;
  watch.cancel = &cancel;
  watch.format = format;
  watch.Restart();
  format->interrupt_callback.callback = &Interrupted;
  format->interrupt_callback.opaque = &watch;
  // On failure avformat_open_input frees the context itself.
  if (avformat_open_input(&format, url.c_str(), nullptr, nullptr) < 0) return result;
  ReadInfo(format, result.info);
  if (FirstVideoStream(format) && result.info.frame.width == 0) {
    // Containers without a header (MPEG-TS, raw streams) tell the size only
    // once some packets are decoded.
    watch.Restart();
    if (avformat_find_stream_info(format, nullptr) < 0 && watch.givenUp) {
      avformat_close_input(&format);
      return result;
    }
    result.info = MovieInfo{};
    ReadInfo(format, result.info);
  }
  avformat_close_input(&format);
  result.opened = true;
  return result;
}

bool ShowsBothViewsOfSpatialMovies() {
  const AVCodec* decoder = avcodec_find_decoder(AV_CODEC_ID_HEVC);
  if (decoder == nullptr || decoder->priv_class == nullptr) return false;
  const AVClass* decoderClass = decoder->priv_class;
  return av_opt_find(&decoderClass, "view_ids", nullptr, 0, AV_OPT_SEARCH_FAKE_OBJ) != nullptr;
}

}  // namespace velmora::play
