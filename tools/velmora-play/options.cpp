#include "options.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>

#include "settings_path.h"

namespace velmora::play {

std::optional<int32_t> ParseInt(const std::string& text, int32_t low, int32_t high) {
  int32_t value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (text.empty() || ec != std::errc() || ptr != end || value < low || value > high) {
    return std::nullopt;
  }
  return value;
}

namespace {

std::optional<double> ParseSeconds(const std::string& text) {
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  if (*end != '\0' || !std::isfinite(value) || value < 0 || value > 1e9) return std::nullopt;
  return value;
}

// "WxH" with both sides from 16 to 16384 pixels.
bool ParseGeometry(const std::string& text, int& width, int& height) {
  const size_t x = text.find('x');
  if (x == std::string::npos) return false;
  const auto w = ParseInt(text.substr(0, x), 16, 16384);
  const auto h = ParseInt(text.substr(x + 1), 16, 16384);
  if (!w || !h) return false;
  width = *w;
  height = *h;
  return true;
}

// Handles the value of one option; false when the value is not accepted.
using ValueHandler = std::function<bool(Options&, const std::string&)>;

// Looks `text` up among `names` and stores the matching value.
template <typename T>
bool Choose(const std::string& text, const std::map<std::string, T>& names, T& out) {
  const auto it = names.find(text);
  if (it == names.end()) return false;
  out = it->second;
  return true;
}

template <typename T>
bool Store(const std::optional<T>& value, std::optional<T>& out) {
  out = value;
  return value.has_value();
}

const std::map<std::string, ValueHandler>& ValueOptions() {
  static const std::map<std::string, bool> kLayouts = {
      {"side-by-side", false}, {"sbs", false}, {"top-bottom", true}, {"tb", true}};
  static const std::map<std::string, EyeMode> kEyes = {
      {"both", EyeMode::kBoth}, {"left", EyeMode::kLeft}, {"right", EyeMode::kRight}};
  static const std::map<std::string, ValueHandler> table = {
      {"--layout",
       [](Options& o, const std::string& v) {
         o.twoD = v == "2d";
         o.topBottom = false;
         return o.twoD || Choose(v, kLayouts, o.topBottom);
       }},
      {"--output",
       [](Options& o, const std::string& v) {
         const auto mode = OutputModeFromName(v);
         if (mode) o.output = *mode;
         return mode.has_value();
       }},
      {"--eye", [](Options& o, const std::string& v) { return Choose(v, kEyes, o.eyeMode); }},
      {"--port",
       [](Options& o, const std::string& v) {
         o.port = v;
         return !v.empty();
       }},
      {"--time-offset",
       [](Options& o, const std::string& v) { return Store(ParseInt(v, 0, 255), o.timeOffset); }},
      {"--transparent",
       [](Options& o, const std::string& v) {
         return Store(ParseInt(v, 0, 100), o.transparentPercent);
       }},
      {"--volume",
       [](Options& o, const std::string& v) {
         return Store(ParseInt(v, 0, 100), o.volumePercent);
       }},
      {"--start",
       [](Options& o, const std::string& v) {
         const auto seconds = ParseSeconds(v);
         if (seconds) o.startSeconds = *seconds;
         return seconds.has_value();
       }},
      {"--duration",
       [](Options& o, const std::string& v) {
         const auto seconds = ParseSeconds(v);
         return seconds && *seconds > 0 && Store(seconds, o.durationSeconds);
       }},
      {"--geometry",
       [](Options& o, const std::string& v) { return ParseGeometry(v, o.width, o.height); }},
  };
  return table;
}

const std::map<std::string, std::function<void(Options&)>>& FlagOptions() {
  static const std::map<std::string, std::function<void(Options&)>> table = {
      {"--swap", [](Options& o) { o.swapEyes = true; }},
      {"--no-swap", [](Options& o) { o.swapEyes = false; }},
      {"--fullscreen", [](Options& o) { o.fullScreen = true; }},
      {"--windowed", [](Options& o) { o.fullScreen = false; }},
      {"--mute", [](Options& o) { o.muted = true; }},
      {"--verbose", [](Options& o) { o.verbose = true; }},
      {"--help", [](Options& o) { o.help = true; }},
      {"-h", [](Options& o) { o.help = true; }},
  };
  return table;
}

}  // namespace

ParseResult ParseOptions(const std::vector<std::string>& args) {
  ParseResult result;
  std::vector<std::string> positional;
  bool optionsEnded = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
      positional.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    if (const auto flag = FlagOptions().find(arg); flag != FlagOptions().end()) {
      flag->second(result.options);
      result.options.given.insert(arg == "--no-swap"    ? "--swap"
                                  : arg == "--windowed" ? "--fullscreen"
                                                        : arg);
      continue;
    }
    const size_t equals = arg.find('=');
    const std::string name = arg.substr(0, equals);
    const auto option = ValueOptions().find(name);
    if (option == ValueOptions().end()) {
      result.error = "unknown option '" + name + "'";
      return result;
    }
    std::string value;
    if (equals != std::string::npos) {
      value = arg.substr(equals + 1);
    } else if (i + 1 < args.size()) {
      value = args[++i];
    } else {
      result.error = "option '" + name + "' needs a value";
      return result;
    }
    if (!option->second(result.options, value)) {
      result.error = "bad value '" + value + "' for option '" + name + "'";
      return result;
    }
    result.options.given.insert(name);
  }
  if (!positional.empty()) result.options.movie = positional[0];
  result.options.movies = std::move(positional);
  return result;
}

std::string UsageText() {
  return std::string(R"(usage: velmora-play [options] [MOVIE...]

Plays each MOVIE (a file or a URL) in turn on the stereo display; without
MOVIE, the built-in side-by-side sample.

The layout of each movie comes from the movie itself (the Matroska stereo
mode), else from a tag in its file name (SBS, HSBS, Half-SBS, FSBS, TAB,
HTAB, OU, H-OU, Half-OU, 3D.SBS, ...; an RL after the tag: right eye first),
else it is guessed side by side, left eye first, and the title says so.
--layout and --swap win over both. A movie that says it is 2D (stereo mode
mono, or the tag 2D in its name) plays whole, in the output 2d.

options:
  --layout side-by-side|top-bottom|2d
                                     how the two views sit in the picture (sbs, tb);
                                     2d: the movies hold one view
  --output MODE                      how the views are shown, for the display at hand
                                     (below; default pageflip)
  --swap, --no-swap                  swap the views shown to the two eyes, or not
  --eye both|left|right              show both eyes, or only one (the other sees black)
  --port NAME                        emitter serial port: ttyUSB0 means /dev/ttyUSB0,
                                     a name with '/' is used as a path
  --time-offset N                    glasses time offset sent to the emitter, 0..255
  --transparent PERCENT              transparent-time percentage sent to the emitter, 0..100
  --mute                             start muted
  --volume PERCENT                   output volume, 0..100
  --start SECONDS                    start position
  --duration SECONDS                 quit after this many seconds of playback
  --geometry WxH                     window size (default 960x540)
  --fullscreen, --windowed           start full screen, or in a window
  --verbose                          print what happens on standard output,
                                     and where each movie's layout came from
  -h, --help                         this text

keys:
  space play/pause   left/right seek -/+5 s   down/up seek -/+30 s   Home stop
  s swap eyes   v side-by-side/top-bottom   1 both eyes   2 left eye   3 right eye
  o next output mode   m mute   + / - volume   a next audio track
  f or double click full screen
  n or PageDown next movie   p or PageUp previous movie   w write the settings
  q or Escape quit

At the end of the last movie the player exits. While full screen the pointer
hides after two seconds without moving.

output modes:
)" + OutputModeList() +
                     R"(
settings:
  )") + SettingsPathText() +
         R"( holds lines of key = value
  (# starts a comment): port, time-offset, transparent, swap (yes/no),
  eye (both/left/right), output (a mode above), volume (0..100), fullscreen
  (yes/no). Options given on the command line win for that run; the w key
  writes the current settings back.
  A malformed line is reported with its number and skipped.
)";
}

}  // namespace velmora::play
