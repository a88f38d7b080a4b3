/*
 * Finds the subtitle files lying next to a movie, reads a language code out of a file's name and
 * picks one track from a list. Names travel as UTF-8 strings and become paths only where they are
 * taken apart or the folder is read. The choice looks at the tracks' language and flags alone and
 * returns an index into the list it was given, so that list must already be in its final order.
 */
#include "subtitle_choice.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "movie_probe.h"

namespace velmora::play {

namespace {

// Changes ASCII letters only, so the bytes of multi-byte UTF-8 characters pass through untouched
// whatever the locale.
std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  }
  return text;
}

std::string Utf8(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

std::filesystem::path PathOf(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

// Lower case and with the dot, because they are compared with the lowered result of extension(),
// which keeps its dot.
constexpr const char* kExtensions[] = {".srt", ".ass", ".ssa", ".vtt", ".sup", ".mks"};

}  // namespace

bool HasSubtitleExtension(const std::string& path) {
  const std::string extension = Lower(Utf8(PathOf(path).extension()));
  return std::find(std::begin(kExtensions), std::end(kExtensions), extension) !=
         std::end(kExtensions);
}

std::vector<std::string> SubtitleFilesBeside(const std::string& movie) {
  std::vector<std::string> files;
  if (IsUrl(movie)) return files;
  const std::filesystem::path path = PathOf(movie);
  const std::string stem = Utf8(path.stem());
  std::filesystem::path folder = path.parent_path();
  if (folder.empty()) folder = ".";
  std::error_code error;
  // The error_code forms do not throw for a folder that cannot be read: the loop ends and the
  // files found so far are returned.
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error)) {
    const std::filesystem::path candidate = it->path();
    const std::string name = Utf8(candidate.filename());
    // The size test keeps name[stem.size()] in range; the dot test keeps "film2.srt" from counting
    // as a file of "film".
    if (!HasSubtitleExtension(name) || name.size() <= stem.size() ||
        name.compare(0, stem.size(), stem) != 0 || name[stem.size()] != '.') {
      continue;
    }
    // film.srt or film.LANG.srt: nothing more between.
    const std::string between = Utf8(PathOf(name.substr(stem.size() + 1)).stem());
    // For "film", "film.en.srt" leaves "en" and passes; "film.en.forced.srt" leaves "en.forced"
    // and is skipped.
    if (between.find('.') != std::string::npos) continue;
    std::error_code kind;
    if (!std::filesystem::is_regular_file(candidate, kind)) continue;
    // A movie given without a folder gets bare names back, without the "." used for the search.
    files.push_back(Utf8(path.parent_path().empty() ? candidate.filename() : candidate));
  }
  // Directory order is unspecified; sorting makes the order repeatable.
  std::sort(files.begin(), files.end());
  return files;
}

std::string LanguageOfFile(const std::string& file) {
  // stem() drops ".srt" from "film.en.srt" and extension() then gives ".en"; "film.srt" gives an
  // empty text, which the length test turns away.
  const std::string inner = Utf8(PathOf(file).stem().extension());
  if (inner.size() < 3 || inner.size() > 4) return {};  // ".en", ".eng"
  const std::string code = Lower(inner.substr(1));
  for (const char c : code) {
    if (c < 'a' || c > 'z') return {};
  }
  return code;
}

bool LanguageMatches(const std::string& language, const std::string& wanted) {
  const std::string a = Lower(language);
  const std::string b = Lower(wanted);
  if (a.empty() || b.empty()) return false;
  if (a == b) return true;
  // Texts of equal length may land either way round, as the size test below then fails anyway.
  const std::string& shorter = a.size() < b.size() ? a : b;
  const std::string& longer = a.size() < b.size() ? b : a;
  return shorter.size() == 2 && longer.size() == 3 && longer.compare(0, 2, shorter) == 0;
}

std::optional<int32_t> ChooseSubtitleTrack(const std::vector<SubtitleTrack>& tracks,
                                           std::optional<int32_t> trackOption,
                                           const std::vector<std::string>& languages) {
  const int32_t count = int32_t(tracks.size());
  if (trackOption) {
    // A given number settles the choice: 0 or one past the last track means none, with no fallback
    // to the languages.
    if (*trackOption <= 0 || *trackOption > count) return std::nullopt;
    return *trackOption - 1;
  }
  for (const std::string& wanted : languages) {
    // The forced pass runs within one language, so a plain track of the first language still beats
    // a forced one of the second.
    for (const bool forced : {true, false}) {
      for (int32_t i = 0; i < count; ++i) {
        if (tracks[size_t(i)].forced == forced &&
            LanguageMatches(tracks[size_t(i)].language, wanted)) {
          return i;
        }
      }
    }
  }
  // Languages that match nothing mean no subtitles; the added files are considered only when the
  // list is empty.
  if (!languages.empty()) return std::nullopt;
  for (const bool given : {true, false}) {
    for (int32_t i = 0; i < count; ++i) {
      if (tracks[size_t(i)].file && tracks[size_t(i)].given == given) return i;
    }
  }
  return std::nullopt;
}

}  // namespace velmora::play
