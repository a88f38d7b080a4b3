// How the two views sit in a movie's picture, and where the demo host learns
// it: the command line, the movie's own stereo information, its file name's
// tags, or a guess; and whether the movie is 2D (one view) instead. Pure
// functions, callable from any thread.
#pragma once

#include <optional>
#include <string>

namespace velmora::play {

struct StereoLayout {
  bool topBottom = false;   // views one above the other; else side by side
  bool rightFirst = false;  // the right eye's view comes first (left or top)
};

enum class LayoutSource { kCommandLine, kMovie, kFileName, kGuess };

// "the command line", "the movie", "the file name" or "a guess".
const char* LayoutSourceName(LayoutSource source);

// The layout of a Matroska stereo mode name as libavformat reports it in the
// video stream's "stereo_mode" tag ("left_right", "top_bottom", ...); nothing
// for "mono" and for modes that are not two views side by side or stacked.
std::optional<StereoLayout> LayoutFromStereoMode(const std::string& mode);

// The layout that a tag in the file name states: SBS, HSBS, Half-SBS, FSBS,
// TAB, HTAB, OU, H-OU, Half-OU, 3D.SBS and the like, matched as separate
// words of the name without its directory and extension, in any case.
// Left-first unless the tag says RL (SBS-RL, OU-RL); nothing without a tag.
std::optional<StereoLayout> LayoutFromFileName(const std::string& path);

// "side-by-side left-first", "top-bottom right-first", ...
std::string DescribeLayout(const StereoLayout& layout);

// What a movie's own stereo information says: a layout of two views, or
// that it holds one view (the Matroska stereo mode "mono"), or nothing.
struct MovieStereo {
  std::optional<StereoLayout> layout;
  bool mono = false;
};

// What the video stream's "stereo_mode" tag says.
MovieStereo MovieStereoFromStereoMode(const std::string& mode);

// Whether a tag in the file name says 2D: the word 2D on its own, in any
// case, in a name with no layout tag (LayoutFromFileName).
bool FileNameSaysTwoD(const std::string& path);

// Whether a movie plays as 2D, whole: --layout 2d says so (`twoDOption`) and
// any other --layout says not; else the movie's stereo mode decides when it
// says anything, else the file name.
bool ChooseTwoD(bool layoutGiven, bool twoDOption, const MovieStereo& fromMovie,
                const std::string& path);

struct LayoutChoice {
  StereoLayout layout;
  LayoutSource source = LayoutSource::kGuess;
};

// The layout a movie plays in: a --layout given on the command line
// (`topBottomOption`, left-first) wins, then what the movie says
// (`fromMovie`), then the tags of `path`, else side by side, left-first,
// guessed.
LayoutChoice ChooseLayout(bool layoutGiven, bool topBottomOption,
                          const std::optional<StereoLayout>& fromMovie, const std::string& path);

}  // namespace velmora::play
