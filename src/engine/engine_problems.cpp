// The engine's problems and their messages.
#include "engine/engine_problems.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace velmora {
namespace {

std::string Quoted(const std::string& name) { return "'" + name + "'"; }

// Seconds with one decimal ("2.0 s").
std::string Seconds(int64_t us) {
  // Even the largest int64_t count of microseconds prints as 13 digits, one decimal and the unit,
  // so 32 characters hold any value.
  char text[32];
  std::snprintf(text, sizeof text, "%.1f s", double(us) / 1e6);
  return text;
}

// A prefix FFmpeg has no protocol for counts as not found, along with a missing file and HTTP 404.
bool IsNotFound(int error) {
  return error == AVERROR(ENOENT) || error == AVERROR_HTTP_NOT_FOUND ||
         error == AVERROR_PROTOCOL_NOT_FOUND;
}

bool IsAccess(int error) {
  return error == AVERROR(EACCES) || error == AVERROR(EPERM) ||
         error == AVERROR_HTTP_UNAUTHORIZED || error == AVERROR_HTTP_FORBIDDEN;
}

// End of file belongs here because an input that ends before a format is recognised holds no
// movie.
bool IsNotAMovie(int error) {
  return error == AVERROR_INVALIDDATA || error == AVERROR_EOF ||
         error == AVERROR_DEMUXER_NOT_FOUND || error == AVERROR(EISDIR);
}

// HTTP 401, 403 and 404 are missing from this list because DescribeOpenFailure tests IsNotFound
// and IsAccess first; the remaining 4xx and the 5xx answers land here.
bool IsNetwork(int error) {
  return error == AVERROR(ECONNREFUSED) || error == AVERROR(ENETUNREACH) ||
         error == AVERROR(EHOSTUNREACH) || error == AVERROR(ETIMEDOUT) ||
         error == AVERROR(ECONNRESET) || error == AVERROR(ECONNABORTED) ||
         error == AVERROR(ENETDOWN) || error == AVERROR_HTTP_BAD_REQUEST ||
         error == AVERROR_HTTP_OTHER_4XX || error == AVERROR_HTTP_SERVER_ERROR;
}

OpenOutcome Outcome(EngineProblem problem, std::string message) {
  return OpenOutcome{problem, std::move(message)};
}

// What the file system says of a local path FFmpeg could not open: nothing
// there, a folder or an empty file; kNone when it says none of these.
OpenOutcome DescribeLocalPath(const std::u16string& path, const std::string& name) {
  // With an error_code the file system calls report failure without throwing. A path whose status
  // can't be read, for example for lack of rights, matches no type below and comes out as kNone,
  // so FFmpeg's error decides.
  std::error_code ec;
  // FFmpeg's file protocol takes a path after "file:" as well.
  const bool prefixed = path.compare(0, 5, u"file:") == 0;
  // Drops the five characters of the prefix: "file:a.mkv" is looked up as "a.mkv".
  const std::filesystem::path where(prefixed ? path.substr(5) : path);
  const std::filesystem::file_status status = std::filesystem::status(where, ec);
  if (status.type() == std::filesystem::file_type::not_found) {
    return Outcome(EngineProblem::kNotFound,
                   "cannot open " + Quoted(name) + ": " +
                       std::make_error_code(std::errc::no_such_file_or_directory).message());
  }
  if (status.type() == std::filesystem::file_type::directory) {
    return Outcome(EngineProblem::kNotAMovie, Quoted(name) + " is not a movie: it is a folder");
  }
  // The type is tested first because a size is only meaningful for a regular file, and ec is read
  // last because file_size sets it.
  if (status.type() == std::filesystem::file_type::regular &&
      std::filesystem::file_size(where, ec) == 0 && !ec) {
    return Outcome(EngineProblem::kNotAMovie, Quoted(name) + " is not a movie: the file is empty");
  }
  return OpenOutcome{};
}

// How the codec of a stream is called: FFmpeg's name, else the container's
// tag for it, else "an unknown codec".
std::string CodecName(const AVCodecParameters& parameters) {
  if (parameters.codec_id != AV_CODEC_ID_NONE) return avcodec_get_name(parameters.codec_id);
  if (parameters.codec_tag == 0) return "an unknown codec";
  char tag[AV_FOURCC_MAX_STRING_SIZE] = {};
  av_fourcc_make_string(tag, parameters.codec_tag);
  return tag;
}

// Whether `name` goes to FFmpeg's file protocol: a path without a protocol
// of its own ("pipe:", "concat:", "http://"), or one after "file:". A drive
// letter ("C:\\") is no protocol.
bool IsFileName(const std::string& name) {
  size_t end = 0;
  while (end < name.size() && (std::isalnum(static_cast<unsigned char>(name[end])) ||
                               name[end] == '+' || name[end] == '-' || name[end] == '.')) {
    ++end;
  }
  if (end < 2 || end >= name.size() || name[end] != ':') return true;
  return name.compare(0, end, "file") == 0;
}

}  // namespace

std::string FFmpegErrorText(int error) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  // The result can be ignored: for a code it doesn't know, av_strerror still writes a generic
  // text.
  av_strerror(error, text, sizeof text);
  return text;
}

bool IsNetworkName(const std::string& name) {
  const size_t colon = name.find("://");
  if (colon == std::string::npos || colon == 0) return false;
  for (size_t i = 0; i < colon; ++i) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return false;
  }
  return name.compare(0, colon, "file") != 0;
}

// The order of the tests decides the answer. A stall wins over any error code, then what the disk
// shows, then the code itself. The name's scheme counts only after the specific codes, so a web
// address that delivers invalid data is kNotAMovie, while one failing with an unlisted code is
// kNetwork.
OpenOutcome DescribeOpenFailure(int error, bool stalled, int64_t boundSeconds,
                                const std::u16string& path, const std::string& name) {
  if (stalled) {
    return Outcome(EngineProblem::kNetwork, "no answer from " + Quoted(name) + " within " +
                                                std::to_string(boundSeconds) + " s");
  }
  const bool network = IsNetworkName(name);
  if (IsFileName(name)) {
    OpenOutcome local = DescribeLocalPath(path, name);
    if (local.problem != EngineProblem::kNone) return local;
  }
  const std::string cannotOpen = "cannot open " + Quoted(name) + ": " + FFmpegErrorText(error);
  if (IsNotFound(error)) return Outcome(EngineProblem::kNotFound, cannotOpen);
  if (IsAccess(error)) return Outcome(EngineProblem::kAccess, cannotOpen);
  if (IsNotAMovie(error)) {
    return Outcome(EngineProblem::kNotAMovie,
                   Quoted(name) + " is not a movie: " + FFmpegErrorText(error));
  }
  if (IsNetwork(error) || network) return Outcome(EngineProblem::kNetwork, cannotOpen);
  return Outcome(EngineProblem::kNotAMovie, cannotOpen);
}

// One stream with a decoder is enough for success, and the names gathered so far are dropped.
// Otherwise every video and audio codec is listed, as in "video hevc, audio ac3".
OpenOutcome DescribePlayableStreams(const AVFormatContext* context, const std::string& name) {
  std::string codecs;
  for (unsigned i = 0; i < context->nb_streams; ++i) {
    const AVStream* stream = context->streams[i];
    const AVCodecParameters* parameters = stream->codecpar;
    // Attached pictures are cover art stored as a video stream; a file with nothing else is
    // reported as holding no pictures and no sound.
    if (parameters == nullptr || (stream->disposition & AV_DISPOSITION_ATTACHED_PIC)) continue;
    const AVMediaType type = parameters->codec_type;
    if (type != AVMEDIA_TYPE_VIDEO && type != AVMEDIA_TYPE_AUDIO) continue;
    if (avcodec_find_decoder(parameters->codec_id) != nullptr) return OpenOutcome{};
    if (!codecs.empty()) codecs += ", ";
    codecs += (type == AVMEDIA_TYPE_VIDEO ? "video " : "audio ") + CodecName(*parameters);
  }
  const std::string nothing = "nothing in " + Quoted(name) + " can be played: ";
  if (codecs.empty()) {
    return Outcome(EngineProblem::kNoPlayableStream, nothing + "it holds no pictures and no sound");
  }
  return Outcome(EngineProblem::kNoPlayableStream, nothing + "no decoder for " + codecs);
}

std::string InputStalledMessage(const std::string& name, int64_t boundSeconds) {
  return Quoted(name) + " sent no data for " + std::to_string(boundSeconds) + " s";
}

std::string DecodeRunMessage(const std::string& name, bool pictures, int32_t count, int error) {
  return std::to_string(count) + (pictures ? " pictures" : " pieces of sound") + " of " +
         Quoted(name) + " in a row could not be decoded: " + FFmpegErrorText(error);
}

// endUs counts from the movie's start, not from the container's first timestamp: NoteRead
// subtracts the start before it calls.
std::string EndedEarlyMessage(const std::string& name, int64_t endUs, int64_t durationUs) {
  return Quoted(name) + " ended early: at " + Seconds(endUs) + " of its " + Seconds(durationUs);
}

std::string ReadFailedMessage(const std::string& name, int error) {
  return "reading " + Quoted(name) + " failed: " + FFmpegErrorText(error);
}

// An unknown or non-positive duration never counts as early. The comparison is strict, so an end
// exactly kEndedEarlySlackUs short still passes.
bool EndsEarly(int64_t endUs, int64_t durationUs) {
  if (durationUs == AV_NOPTS_VALUE || durationUs <= 0 || endUs == AV_NOPTS_VALUE) return false;
  return endUs < durationUs - kEndedEarlySlackUs;
}

}  // namespace velmora
