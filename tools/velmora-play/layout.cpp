/*
 * Reads stereo layout tags out of file names and titles, and ranks them against the command line
 * and the movie's own information. A file name loses its directories and extension, a title stays
 * whole; both are then cut into lower-case words and searched for the first tag in a fixed table.
 * The choice of a layout and the 2D test ask their sources in the same order and stop at the first
 * that answers. Nothing is kept between calls, so they can come in any order.
 */
#include "layout.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <vector>

namespace velmora::play {

namespace {

// The cast matters because std::tolower is undefined for negative values, which a plain char can
// hold for bytes above 127, as in UTF-8 names.
std::string Lower(std::string text) {
  for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The file name without its directories and its last extension.
std::string Stem(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const size_t dot = name.find_last_of('.');
  // A dot at the very start begins a hidden file's name, not an extension, so ".sbs" stays whole.
  // Only the last extension goes: "Film.3D.SBS.mkv" becomes "Film.3D.SBS".
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  return name;
}

// The name cut into words at everything that is not a letter or digit; the
// dashes of "half-sbs" and "h-ou" also cut, and the words are joined again
// below when they make a tag together.
std::vector<std::string> Words(const std::string& name) {
  std::vector<std::string> words;
  std::string word;
  for (const char c : name) {
    if (std::isalnum(static_cast<unsigned char>(c))) {
      word += char(std::tolower(static_cast<unsigned char>(c)));
    } else if (!word.empty()) {
      words.push_back(word);
      word.clear();
    }
  }
  // The last word has no separator after it to push it; without this the "sbs" of "Film.SBS" would
  // be lost.
  if (!word.empty()) words.push_back(word);
  return words;
}

struct Tag {
  const char* word;
  bool topBottom;
  Packing packing;
};

// One word of a tag, after "half", "full", "h" or "f" words before it have
// been joined to it.
constexpr std::array<Tag, 15> kTags = {{
    {"sbs", false, Packing::kUnknown},
    {"hsbs", false, Packing::kHalf},
    {"fsbs", false, Packing::kFull},
    {"halfsbs", false, Packing::kHalf},
    {"fullsbs", false, Packing::kFull},
    {"tab", true, Packing::kUnknown},
    {"htab", true, Packing::kHalf},
    {"ftab", true, Packing::kFull},
    {"halftab", true, Packing::kHalf},
    {"fulltab", true, Packing::kFull},
    {"ou", true, Packing::kUnknown},
    {"hou", true, Packing::kHalf},
    {"fou", true, Packing::kFull},
    {"halfou", true, Packing::kHalf},
    {"fullou", true, Packing::kFull},
}};

// Compares whole words, which must already be lower case. The pointer leads into the constant
// table, so it stays valid; null means no tag.
const Tag* TagWord(const std::string& word) {
  for (const Tag& tag : kTags) {
    if (word == tag.word) return &tag;
  }
  return nullptr;
}

// The first tag wins. "Film.Half-OU.RL" gives film, half, ou, rl: at i = 1 the pair "halfou"
// matches, last becomes 2, and words[3] is "rl", so the result is top-bottom, right-first, half.
// Looking up single words only would find "ou" and lose the packing.
std::optional<LayoutTag> TagInWords(const std::vector<std::string>& words) {
  for (size_t i = 0; i < words.size(); ++i) {
    // "Half-SBS" and "H-OU" are two words here: try the pair first.
    const Tag* tag = nullptr;
    size_t last = i;
    const std::string& w = words[i];
    if ((w == "half" || w == "full" || w == "h" || w == "f") && i + 1 < words.size()) {
      tag = TagWord(w + words[i + 1]);
      if (tag) last = i + 1;
    }
    if (!tag) tag = TagWord(w);
    if (!tag) continue;
    // Counts only directly after the tag: "SBS.1080p.RL" stays left-first.
    const bool rightFirst = last + 1 < words.size() && words[last + 1] == "rl";
    return LayoutTag{StereoLayout{tag->topBottom, rightFirst}, tag->packing};
  }
  return std::nullopt;
}

}  // namespace

const char* LayoutSourceName(LayoutSource source) {
  switch (source) {
    case LayoutSource::kCommandLine:
      return "the command line";
    case LayoutSource::kMovie:
      return "the movie";
    case LayoutSource::kFileName:
      return "the file name";
    case LayoutSource::kTitle:
      return "the movie's title";
    case LayoutSource::kGuess:
      return "a guess";
  }
  return "a guess";
}

// The braces set topBottom, then rightFirst. "bottom_top" says where the left eye's view lies, so
// the right eye's is on top and comes first.
std::optional<StereoLayout> LayoutFromStereoMode(const std::string& mode) {
  const std::string m = Lower(mode);
  if (m == "left_right") return StereoLayout{false, false};
  if (m == "right_left") return StereoLayout{false, true};
  if (m == "top_bottom") return StereoLayout{true, false};
  if (m == "bottom_top") return StereoLayout{true, true};
  return std::nullopt;
}

std::optional<StereoLayout> LayoutFromFileName(const std::string& path) {
  const auto tag = TagInFileName(path);
  if (!tag) return std::nullopt;
  return tag->layout;
}

std::optional<LayoutTag> TagInFileName(const std::string& path) {
  return TagInWords(Words(Stem(path)));
}

std::optional<LayoutTag> TagInText(const std::string& text) { return TagInWords(Words(text)); }

std::string DescribeLayout(const StereoLayout& layout) {
  return std::string(layout.topBottom ? "top-bottom" : "side-by-side") +
         (layout.rightFirst ? " right-first" : " left-first");
}

LayoutChoice ChooseLayout(bool layoutGiven, bool topBottomOption,
                          const std::optional<StereoLayout>& fromMovie, const std::string& path,
                          const std::string& title) {
  if (layoutGiven) return {StereoLayout{topBottomOption, false}, LayoutSource::kCommandLine};
  if (fromMovie) return {*fromMovie, LayoutSource::kMovie};
  if (const auto fromName = TagInFileName(path)) return {fromName->layout, LayoutSource::kFileName};
  if (const auto fromTitle = TagInText(title)) return {fromTitle->layout, LayoutSource::kTitle};
  // The member defaults make the guess: side by side, left-first, kGuess.
  return {};
}

bool StereoModeIsMono(const std::string& mode) { return Lower(mode) == "mono"; }

std::optional<LayoutSource> ChooseTwoD(bool layoutGiven, bool twoDOption,
                                       const std::optional<StereoLayout>& movieLayout,
                                       bool movieMono, const std::string& path,
                                       const std::string& title) {
  if (layoutGiven) {
    // Another layout given ends the search here, so a "2D" in the name cannot override it.
    return twoDOption ? std::optional(LayoutSource::kCommandLine) : std::nullopt;
  }
  if (movieLayout || movieMono) {
    // Mono wins when both are set, as when the mode tag says mono but the side data holds a
    // layout.
    return movieMono ? std::optional(LayoutSource::kMovie) : std::nullopt;
  }
  const struct {
    std::vector<std::string> words;
    LayoutSource source;
  } names[] = {{Words(Stem(path)), LayoutSource::kFileName}, {Words(title), LayoutSource::kTitle}};
  // A tag in the file name ends the search before the title is looked at; a name with neither tag
  // nor "2d" passes on to the title.
  for (const auto& name : names) {
    // A layout tag says stereo, whatever else the name holds.
    if (TagInWords(name.words)) return std::nullopt;
    if (std::find(name.words.begin(), name.words.end(), "2d") != name.words.end()) {
      return name.source;
    }
  }
  return std::nullopt;
}

}  // namespace velmora::play
