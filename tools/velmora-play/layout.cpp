#include "layout.h"

#include <array>
#include <cctype>
#include <vector>

namespace velmora::play {

namespace {

std::string Lower(std::string text) {
  for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The file name without its directories and its last extension.
std::string Stem(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const size_t dot = name.find_last_of('.');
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
  if (!word.empty()) words.push_back(word);
  return words;
}

struct Tag {
  const char* word;
  bool topBottom;
};

// One word of a tag, after "half", "full", "h" or "f" words before it have
// been joined to it.
constexpr std::array<Tag, 15> kTags = {{
    {"sbs", false},
    {"hsbs", false},
    {"fsbs", false},
    {"halfsbs", false},
    {"fullsbs", false},
    {"tab", true},
    {"htab", true},
    {"ftab", true},
    {"halftab", true},
    {"fulltab", true},
    {"ou", true},
    {"hou", true},
    {"fou", true},
    {"halfou", true},
    {"fullou", true},
}};

std::optional<bool> TagWord(const std::string& word) {
  for (const Tag& tag : kTags) {
    if (word == tag.word) return tag.topBottom;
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
    case LayoutSource::kGuess:
      return "a guess";
  }
  return "a guess";
}

std::optional<StereoLayout> LayoutFromStereoMode(const std::string& mode) {
  const std::string m = Lower(mode);
  if (m == "left_right") return StereoLayout{false, false};
  if (m == "right_left") return StereoLayout{false, true};
  if (m == "top_bottom") return StereoLayout{true, false};
  if (m == "bottom_top") return StereoLayout{true, true};
  return std::nullopt;
}

std::optional<StereoLayout> LayoutFromFileName(const std::string& path) {
  const std::vector<std::string> words = Words(Stem(path));
  for (size_t i = 0; i < words.size(); ++i) {
    // "Half-SBS" and "H-OU" are two words here: try the pair first.
    std::optional<bool> topBottom;
    size_t last = i;
    const std::string& w = words[i];
    if ((w == "half" || w == "full" || w == "h" || w == "f") && i + 1 < words.size()) {
      topBottom = TagWord(w + words[i + 1]);
      if (topBottom) last = i + 1;
    }
    if (!topBottom) topBottom = TagWord(w);
    if (!topBottom) continue;
    const bool rightFirst = last + 1 < words.size() && words[last + 1] == "rl";
    return StereoLayout{*topBottom, rightFirst};
  }
  return std::nullopt;
}

MovieStereo MovieStereoFromStereoMode(const std::string& mode) {
  return MovieStereo{LayoutFromStereoMode(mode), Lower(mode) == "mono"};
}

bool FileNameSaysTwoD(const std::string& path) {
  if (LayoutFromFileName(path)) return false;
  for (const std::string& word : Words(Stem(path))) {
    if (word == "2d") return true;
  }
  return false;
}

bool ChooseTwoD(bool layoutGiven, bool twoDOption, const MovieStereo& fromMovie,
                const std::string& path) {
  if (layoutGiven) return twoDOption;
  if (fromMovie.layout || fromMovie.mono) return fromMovie.mono;
  return FileNameSaysTwoD(path);
}

std::string DescribeLayout(const StereoLayout& layout) {
  return std::string(layout.topBottom ? "top-bottom" : "side-by-side") +
         (layout.rightFirst ? " right-first" : " left-first");
}

LayoutChoice ChooseLayout(bool layoutGiven, bool topBottomOption,
                          const std::optional<StereoLayout>& fromMovie, const std::string& path) {
  if (layoutGiven) return {StereoLayout{topBottomOption, false}, LayoutSource::kCommandLine};
  if (fromMovie) return {*fromMovie, LayoutSource::kMovie};
  if (const auto fromName = LayoutFromFileName(path)) return {*fromName, LayoutSource::kFileName};
  return {};
}

}  // namespace velmora::play
