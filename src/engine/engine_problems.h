// What the engine says when a movie cannot play: the problem of an Open that
// fails (from FFmpeg's error code and, for a local path, what the file system
// says of it), whether an opened container holds anything this build
// decodes, and the one-line messages of the faults found while playing.
// Each message names the movie as it was given (its narrow form) and carries
// FFmpeg's or the system's own text where the reason is theirs.
//
// Threading: pure functions of their arguments and the file system; any
// thread, no lock.
#pragma once

#include <cstdint>
#include <string>

#include "decode/ffmpeg.h"
#include "engine/frame_callbacks.h"

namespace velmora {

// Open's answer: kNone with an empty message when the movie opened with
// something to play; kNoPlayableStream when it opened with nothing.
struct OpenOutcome {
  EngineProblem problem = EngineProblem::kNone;
  std::string message;
};

// FFmpeg's text for an error code ("No such file or directory").
std::string FFmpegErrorText(int error);

// Whether `name` is a URL ("scheme://...", but not "file:"), which has no
// place in the file system.
bool IsNetworkName(const std::string& name);

// Why avformat_open_input or avformat_find_stream_info gave `error`:
// `stalled` when the input watch ended it for lack of data within
// `boundSeconds`. `path` is the movie as the host gave it, `name` its narrow
// form (what FFmpeg was given).
OpenOutcome DescribeOpenFailure(int error, bool stalled, int64_t boundSeconds,
                                const std::u16string& path, const std::string& name);

// kNone when a video or audio stream of the opened container has a decoder
// in this build; else kNoPlayableStream, naming the codecs found.
OpenOutcome DescribePlayableStreams(const AVFormatContext* context, const std::string& name);

// The messages of the faults found while playing.
// A read of the playing input that got no data for `boundSeconds`.
std::string InputStalledMessage(const std::string& name, int64_t boundSeconds);
// `count` pictures (or pieces of sound) in a row that failed to decode, the
// last with `error`.
std::string DecodeRunMessage(const std::string& name, bool pictures, int32_t count, int error);
// The input ended at `endUs` of a movie `durationUs` long (both from its start).
std::string EndedEarlyMessage(const std::string& name, int64_t endUs, int64_t durationUs);
// A read of the playing input failed with `error`.
std::string ReadFailedMessage(const std::string& name, int error);

// An input counts as ended early when its end of file comes this long before
// the movie's duration says it ends.
inline constexpr int64_t kEndedEarlySlackUs = 1000000;
// The rule: the end of the input (the furthest packet's end) lies more than
// kEndedEarlySlackUs short of a known, positive duration.
bool EndsEarly(int64_t endUs, int64_t durationUs);

}  // namespace velmora
