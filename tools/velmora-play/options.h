// Command line of the demo host.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velmora::play {

enum class EyeMode : int32_t { kBoth = 0, kLeft = 1, kRight = 2 };

struct Options {
  std::string movie;  // empty: the built-in sample
  bool topBottom = false;
  bool swapEyes = false;
  EyeMode eyeMode = EyeMode::kBoth;
  std::string port;  // emitter serial port; empty: none
  std::optional<int32_t> timeOffset;
  std::optional<int32_t> transparentPercent;
  bool muted = false;
  std::optional<int32_t> volumePercent;
  double startSeconds = 0;
  std::optional<double> durationSeconds;  // quit after this long; none: play to the end
  int width = 960;
  int height = 540;
  bool verbose = false;
  bool help = false;
};

struct ParseResult {
  Options options;
  std::string error;  // empty when the command line was understood
};

// Parses the arguments after the program name. Options take their value as
// the next argument or after '=' (--eye=left); "--" ends the options.
ParseResult ParseOptions(const std::vector<std::string>& args);

// The usage text printed by --help.
std::string UsageText();

}  // namespace velmora::play
