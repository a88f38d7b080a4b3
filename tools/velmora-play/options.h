// Command line of the demo host.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "output_mode.h"

namespace velmora::play {

enum class EyeMode : int32_t { kBoth = 0, kLeft = 1, kRight = 2 };

struct Options {
  std::string movie;                // the first movie; empty: the built-in sample
  std::vector<std::string> movies;  // every movie, in the order given
  bool topBottom = false;
  bool twoD = false;  // --layout 2d: every movie holds one view
  bool swapEyes = false;
  EyeMode eyeMode = EyeMode::kBoth;
  OutputMode output = OutputMode::kPageFlip;  // for stereo movies; 2D ones play in 2d
  std::string port;                           // emitter serial port; empty: none
  std::optional<int32_t> timeOffset;
  std::optional<int32_t> transparentPercent;
  bool muted = false;
  std::optional<int32_t> volumePercent;
  double startSeconds = 0;
  std::optional<double> durationSeconds;  // quit after this long; none: play to the end
  std::optional<double> aspect;           // one eye's display aspect; none: from the movie
  int width = 960;
  int height = 540;
  bool fullScreen = false;
  // Subtitles: files to add beside each movie (--sub), the track to show
  // (from 1; 0: none), the languages to look for (--sub-lang) and the depth
  // (thousandths of a view's width; + in front of the screen).
  std::vector<std::string> subtitleFiles;
  std::optional<int32_t> subtitleTrack;
  std::vector<std::string> subtitleLanguages;
  int32_t subtitleDepth = 0;
  bool subtitleDepthFromFile = false;  // the settings file gave it
  bool verbose = false;
  bool help = false;
  // The options given on the command line ("--swap", "--eye", ...): these
  // win over the settings file and the movie's own layout.
  std::set<std::string> given;
};

struct ParseResult {
  Options options;
  std::string error;  // empty when the command line was understood
};

// Parses the arguments after the program name. Options take their value as
// the next argument or after '=' (--eye=left); a flag given one after '='
// (--fullscreen=yes) is refused as taking no value; "--" ends the options.
ParseResult ParseOptions(const std::vector<std::string>& args);

// A decimal integer from `low` to `high` and nothing else; nothing otherwise.
std::optional<int32_t> ParseInt(const std::string& text, int32_t low, int32_t high);

// "eng,fre": the languages, lower case, each of letters only; nothing for
// an empty list or a bad code.
std::optional<std::vector<std::string>> ParseLanguages(const std::string& text);

// The usage text printed by --help.
std::string UsageText();

}  // namespace velmora::play
