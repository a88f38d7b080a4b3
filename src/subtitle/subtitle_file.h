// Reading a subtitle file beside the movie (.srt, .ass, .ssa, .vtt, .sup, a
// Matroska file of subtitles only, anything else FFmpeg reads as subtitles)
// into a track, up front: a file's events are few. A file that holds
// pictures or sound (a movie), that FFmpeg does not open, or from which no
// event can be read gives no track, and says why.
//
// Threading: any thread; the caller owns the library (ReadSubtitleFile uses
// it to make the track) and holds the lock that guards it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "subtitle/subtitle_track.h"

struct ass_library;

namespace velmora {

enum class SubtitleFileFailure {
  kNone,
  kNoMovie,       // no movie is open to add it to
  kNotOpened,     // missing, unreadable, a folder, or no format FFmpeg knows
  kNotSubtitles,  // it holds pictures or sound, or no subtitle stream
  kNoEvents,      // no event could be read from it
};

struct SubtitleFile {
  std::unique_ptr<CSubtitleTrack> track;
  SubtitleFileFailure failure = SubtitleFileFailure::kNone;
  // With kNotOpened: FFmpeg's error code, and whether the input gave nothing
  // for the stall timeout (FFmpeg then answers AVERROR_EXIT).
  int openError = 0;
  bool stalled = false;
};

// The file's first subtitle stream as a track, its times moved by offsetUs
// (files count from the movie's start); a picture stream that tells no
// canvas is taken as drawn over canvasWidth x canvasHeight. An input that
// delivers nothing for kStallTimeoutMs is given up.
SubtitleFile ReadSubtitleFile(const std::string& path, ass_library* library, int64_t offsetUs,
                              int32_t canvasWidth, int32_t canvasHeight);

inline constexpr int64_t kSubtitleFileStallTimeoutMs = 10000;

}  // namespace velmora
