// Which subtitle track the demo host shows: the files it adds beside the
// movie (those of the movie's own name with a subtitle extension, and the
// --sub files), the language a file's name tells, and the track chosen from
// --sub-track, --sub-lang or the files. Pure functions and a look at the
// movie's folder, callable from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velmora::play {

// One subtitle track as the library counts them: the movie's streams in
// their order, then the files added.
struct SubtitleTrack {
  std::string language;  // ISO 639 code, lower case; empty when unknown
  bool forced = false;   // the stream says it is forced (signs, foreign speech)
  bool file = false;     // a file added beside the movie
  bool given = false;    // a file named with --sub
};

// The subtitle extensions a file beside the movie is taken for.
bool HasSubtitleExtension(const std::string& path);

// The files in the movie's folder named as the movie with a subtitle
// extension, also with a language between (film.srt, film.en.srt,
// film.fre.ass), in the order of their names; none for a URL.
std::vector<std::string> SubtitleFilesBeside(const std::string& movie);

// The language a subtitle file's name tells between the movie's name and the
// extension (film.en.srt: "en"); empty when none.
std::string LanguageOfFile(const std::string& file);

// Whether a track of `language` is one of `wanted` (a two-letter code also
// matches the three-letter codes it begins: "en" is "eng", "fr" is "fre").
bool LanguageMatches(const std::string& language, const std::string& wanted);

// The track to show, or none: --sub-track (a track from 1, or 0: off) wins;
// else the first track in the languages of --sub-lang, in their order, the
// forced ones of a language first; else the first --sub file; else the first
// file found beside the movie; else none.
std::optional<int32_t> ChooseSubtitleTrack(const std::vector<SubtitleTrack>& tracks,
                                           std::optional<int32_t> trackOption,
                                           const std::vector<std::string>& languages);

}  // namespace velmora::play
