// The layout comes from the "stereo_mode" tag, which the Matroska demuxer
// sets in every FFmpeg version; the stream's stereo 3D side data is read only
// for a 2D movie, since the demuxer gives no tag for the stereo mode mono.
// FFmpeg up to 6.1 keeps that side data in AVStream.side_data, later versions
// in codecpar->coded_side_data (6.1 on), so the call depends on the version.
#include "movie_probe.h"

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/stereo3d.h>
}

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
  bool cancelled = false;
  bool stalled = false;

  void Restart() { deadline = Clock::now() + kNoDataLimit; }
};

int Interrupted(void* opaque) {
  Watch& watch = *static_cast<Watch*>(opaque);
  if (watch.cancel->load()) {
    watch.cancelled = true;
    return 1;
  }
  // Data arriving moves the input's position (once its I/O context exists).
  if (watch.format->pb && watch.format->pb->pos != watch.position) {
    watch.position = watch.format->pb->pos;
    watch.Restart();
  }
  if (Clock::now() < watch.deadline) return 0;
  watch.stalled = true;
  return 1;
}

std::string ErrorText(int error) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(error, text, sizeof text);
  return text;
}

std::string Reason(const Watch& watch, int error) {
  if (watch.cancelled) return "cancelled";
  if (watch.stalled) return "no answer within " + std::to_string(kProbeNoDataSeconds) + " s";
  if (error == AVERROR(ECONNREFUSED)) return "connection refused";
  if (error == AVERROR(ENOENT)) return "no such file";
  if (error == AVERROR(EACCES) || error == AVERROR(EPERM)) return "not readable";
  if (error == AVERROR_INVALIDDATA || error == AVERROR_EOF) {
    return "not a movie (" + ErrorText(error) + ")";
  }
  return ErrorText(error);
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

void ReadInfo(AVFormatContext* format, MovieInfo& info) {
  if (const AVDictionaryEntry* title = av_dict_get(format->metadata, "title", nullptr, 0)) {
    info.title = title->value;
  }
  const AVStream* stream = FirstVideoStream(format);
  if (!stream) return;
  if (const AVDictionaryEntry* mode = av_dict_get(stream->metadata, "stereo_mode", nullptr, 0)) {
    info.stereoMode = LayoutFromStereoMode(mode->value);
    info.mono = StereoModeIsMono(mode->value);
  } else {
    info.mono = SideDataSaysTwoD(stream);
  }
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
  if (status.type() == std::filesystem::file_type::not_found) return "no such file";
  if (ec) return ec.message();
  if (status.type() == std::filesystem::file_type::directory) return "a folder";
  std::ifstream in(path, std::ios::binary);
  if (!in) return "not readable";
  return std::nullopt;
}

ProbeResult ProbeMovie(const std::string& url, const std::atomic<bool>& cancel) {
  // The reason is reported in one line of the viewer's own; FFmpeg's log
  // would only repeat it.
  av_log_set_level(AV_LOG_QUIET);
  ProbeResult result;
  if (!IsUrl(url)) {
    if (const auto problem = LocalFileProblem(url)) {
      result.reason = *problem;
      return result;
    }
  }
  AVFormatContext* format = avformat_alloc_context();
  if (!format) {
    result.reason = ErrorText(AVERROR(ENOMEM));
    return result;
  }
  Watch watch;
  watch.cancel = &cancel;
  watch.format = format;
  watch.Restart();
  format->interrupt_callback.callback = &Interrupted;
  format->interrupt_callback.opaque = &watch;
  // On failure avformat_open_input frees the context itself.
  int error = avformat_open_input(&format, url.c_str(), nullptr, nullptr);
  if (error < 0) {
    result.reason = Reason(watch, error);
    return result;
  }
  ReadInfo(format, result.info);
  if (FirstVideoStream(format) && result.info.frame.width == 0) {
    // Containers without a header (MPEG-TS, raw streams) tell the size only
    // once some packets are decoded.
    watch.Restart();
    error = avformat_find_stream_info(format, nullptr);
    if (error < 0 && (watch.cancelled || watch.stalled)) {
      result.reason = Reason(watch, error);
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

}  // namespace velmora::play
