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

// Whether each view fills the whole frame's height (side by side) or width
// (top/bottom), or was squeezed into half of it: a half side-by-side view is
// shown twice as wide as it is stored.
enum class Packing { kUnknown, kHalf, kFull };

// A layout tag found in a name or a title: the layout, and half or full
// when the tag says it (HSBS, Full-SBS, H-OU...; plain SBS, TAB, OU do not).
struct LayoutTag {
  StereoLayout layout;
  Packing packing = Packing::kUnknown;
};

enum class LayoutSource { kCommandLine, kMovie, kFileName, kTitle, kGuess };

// "the command line", "the movie", "the file name", "the movie's title" or
// "a guess".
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

// The tag of a file name (as LayoutFromFileName reads it) with its packing.
std::optional<LayoutTag> TagInFileName(const std::string& path);

// The same tags anywhere in a text such as the movie's title, whose dots are
// no extension.
std::optional<LayoutTag> TagInText(const std::string& text);

// "side-by-side left-first", "top-bottom right-first", ...
std::string DescribeLayout(const StereoLayout& layout);

struct LayoutChoice {
  StereoLayout layout;
  LayoutSource source = LayoutSource::kGuess;
};

// The layout a movie plays in: a --layout given on the command line
// (`topBottomOption`, left-first) wins, then what the movie says
// (`fromMovie`), then the tags of `path`, then those of the movie's `title`,
// else side by side, left-first, guessed.
LayoutChoice ChooseLayout(bool layoutGiven, bool topBottomOption,
                          const std::optional<StereoLayout>& fromMovie, const std::string& path,
                          const std::string& title = {});

// Whether a Matroska stereo mode name says the movie holds one view: "mono",
// in any case.
bool StereoModeIsMono(const std::string& mode);

// Whether a movie is 2D and plays whole, and where that was told: --layout 2d
// (`twoDOption`) says so and any other --layout says not; else the movie's
// stereo mode decides when it says anything (`movieLayout`, `movieMono`);
// else the word 2D on its own, in any case, in `path`'s file name, unless the
// name has a layout tag; else likewise in the movie's `title`. Nothing for a
// stereo movie.
std::optional<LayoutSource> ChooseTwoD(bool layoutGiven, bool twoDOption,
                                       const std::optional<StereoLayout>& movieLayout,
                                       bool movieMono, const std::string& path,
                                       const std::string& title = {});

}  // namespace velmora::play
