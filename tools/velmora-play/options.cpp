/*
 * Turns command line arguments into an Options value and builds the help text, with one table of
 * options behind both. ParseOptions walks the arguments, finds each option's row in the table and
 * lets the row's setter check and store the value; the first mistake ends the walk with a message
 * in the result's error. The small parsers ahead of the table report bad text as nullopt or false,
 * which ParseOptions turns into its "bad value" message. UsageText prints the same rows, so an
 * option added to the table is both accepted and listed. Nothing but constant tables outlives a
 * call.
 */
#include "options.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>

#include "aspect.h"
#include "controls.h"
#include "settings_path.h"

namespace velmora::play {

// Accepts a whole decimal number within low..high, both ends included. from_chars skips no spaces
// and takes no leading plus sign, so " 5" and "+5" are refused.
std::optional<int32_t> ParseInt(const std::string& text, int32_t low, int32_t high) {
  int32_t value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // Overflow shows up in ec, trailing text in ptr: "12x" stops at the x, short of end, and is
  // refused instead of being read as 12.
  if (text.empty() || ec != std::errc() || ptr != end || value < low || value > high) {
    return std::nullopt;
  }
  return value;
}

namespace {

std::optional<double> ParseSeconds(const std::string& text) {
  // Needed because strtod converts nothing in an empty string and returns 0 with end on the
  // terminating zero, which the check below would accept as 0 seconds.
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  // strtod also reads "inf" and "nan", hence isfinite; fractions such as "1.5" and exponents such
  // as "2e3" pass. Zero is accepted here, so a caller that needs a positive time must check for
  // it.
  if (*end != '\0' || !std::isfinite(value) || value < 0 || value > 1e9) return std::nullopt;
  return value;
}

// "WxH" with both sides from 16 to 16384 pixels.
bool ParseGeometry(const std::string& text, int& width, int& height) {
  // Splits at the first x: "960x540" gives 960 and 540, while "960x540x2" leaves "540x2" for the
  // height, which ParseInt refuses.
  const size_t x = text.find('x');
  if (x == std::string::npos) return false;
  const auto w = ParseInt(text.substr(0, x), 16, 16384);
  const auto h = ParseInt(text.substr(x + 1), 16, 16384);
  // Both sides are checked before either is written, so a refused size leaves width and height as
  // they were.
  if (!w || !h) return false;
  width = *w;
  height = *h;
  return true;
}

// Looks `text` up among `names` and stores the matching value.
template <typename T>
bool Choose(const std::string& text, const std::map<std::string, T>& names, T& out) {
  const auto it = names.find(text);
  if (it == names.end()) return false;
  out = it->second;
  return true;
}

// Unlike Choose, this writes even when the value is missing: a refused value empties `out`,
// dropping what an earlier option stored there. The false it returns makes ParseOptions stop with
// an error.
template <typename T>
bool Store(const std::optional<T>& value, std::optional<T>& out) {
  out = value;
  return value.has_value();
}

// The bool is what Options::topBottom receives. "2d" is absent because the --layout setter handles
// it before looking here.
const std::map<std::string, bool> kLayouts = {
    {"side-by-side", false}, {"sbs", false}, {"top-bottom", true}, {"tb", true}};
const std::map<std::string, EyeMode> kEyes = {
    {"both", EyeMode::kBoth}, {"left", EyeMode::kLeft}, {"right", EyeMode::kRight}};

// One option of the command line: a flag (no `value`) or an option with a
// value, which `set` checks and stores (false: not accepted). `counts` is the
// option it stands for in Options::given (--no-swap counts as --swap).
struct OptionSpec {
  // Several names must be separated by exactly a comma and one space, since FindSpec splits on
  // that pair.
  const char* names;  // as --help shows them: "--swap", "-h, --help"
  const char* value;  // its value as --help shows it; nullptr for a flag
  const char* help;
  // A single name, inserted as it stands into Options::given, so --windowed and --fullscreen leave
  // the same entry.
  const char* counts;
  std::function<bool(Options&, const std::string&)> set;
};

// Every option, in the order --help lists them.
const std::vector<OptionSpec>& Specs() {
  // Built once, on the first call, and constant afterwards, so the pointers FindSpec returns into
  // it stay valid for the rest of the run.
  static const std::vector<OptionSpec> specs = {
      {"--layout", "side-by-side|top-bottom|2d",
       "how the two views sit in the picture (sbs, tb), or 2d: the movies hold one view; wins "
       "over the movie and its name",
       "--layout",
       [](Options& o, const std::string& v) {
         // Both fields are set anew each time so that the last --layout wins: after "2d", a later
         // "tb" clears twoD and sets topBottom.
         o.twoD = v == "2d";
         o.topBottom = false;
         return o.twoD || Choose(v, kLayouts, o.topBottom);
       }},
      {"--output", "MODE",
       "how the views are shown, for the display at hand (below; default pageflip)", "--output",
       [](Options& o, const std::string& v) {
         const auto mode = OutputModeFromName(v);
         if (mode) o.output = *mode;
         return mode.has_value();
       }},
      {"--swap", nullptr, "swap the views shown to the two eyes", "--swap",
       [](Options& o, const std::string&) { return o.swapEyes = true; }},
      {"--no-swap", nullptr, "do not swap them (both win over the movie and the settings)",
       "--swap",
       [](Options& o, const std::string&) {
         // The flags that set true return the assignment itself as their success. Here that would
         // yield false and be reported as a bad value, so the true is returned separately.
         o.swapEyes = false;
         return true;
       }},
      {"--eye", "both|left|right",
       "show both eyes, or only one (the other sees black); in the output eye, right shows the "
       "right view, else the left",
       "--eye", [](Options& o, const std::string& v) { return Choose(v, kEyes, o.eyeMode); }},
      {"--aspect", "W:H",
       "one eye's display aspect (16:9, 2.39:1); wins over the movie's frame and tags", "--aspect",
       [](Options& o, const std::string& v) { return Store(ParseAspect(v), o.aspect); }},
      {"--port", "NAME",
       "emitter serial port: ttyUSB0 means /dev/ttyUSB0, a name with '/' is used as a path",
       "--port",
       [](Options& o, const std::string& v) {
         o.port = v;
         return !v.empty();
       }},
      {"--time-offset", "N", "glasses time offset sent to the emitter, 0..255", "--time-offset",
       [](Options& o, const std::string& v) { return Store(ParseInt(v, 0, 255), o.timeOffset); }},
      {"--transparent", "PERCENT", "transparent-time percentage sent to the emitter, 0..100",
       "--transparent",
       [](Options& o, const std::string& v) {
         return Store(ParseInt(v, 0, 100), o.transparentPercent);
       }},
      {"--mute", nullptr, "start muted", "--mute",
       [](Options& o, const std::string&) { return o.muted = true; }},
      {"--volume", "PERCENT", "output volume, 0..100", "--volume",
       [](Options& o, const std::string& v) {
         return Store(ParseInt(v, 0, 100), o.volumePercent);
       }},
      {"--start", "SECONDS", "start position", "--start",
       [](Options& o, const std::string& v) {
         const auto seconds = ParseSeconds(v);
         if (seconds) o.startSeconds = *seconds;
         return seconds.has_value();
       }},
      {"--duration", "SECONDS", "quit after this many seconds", "--duration",
       [](Options& o, const std::string& v) {
         const auto seconds = ParseSeconds(v);
         // Zero is refused before Store is reached, though --start accepts it.
         return seconds && *seconds > 0 && Store(seconds, o.durationSeconds);
       }},
      {"--geometry", "WxH", "window size (default 960x540)", "--geometry",
       [](Options& o, const std::string& v) { return ParseGeometry(v, o.width, o.height); }},
      {"--fullscreen", nullptr, "start full screen", "--fullscreen",
       [](Options& o, const std::string&) { return o.fullScreen = true; }},
      {"--windowed", nullptr, "start in a window", "--fullscreen",
       [](Options& o, const std::string&) {
         o.fullScreen = false;
         return true;
       }},
      {"--verbose", nullptr,
       "print the window ids, each movie's layout and aspect and where they came from, each "
       "action and a status line four times a second on standard output",
       "--verbose", [](Options& o, const std::string&) { return o.verbose = true; }},
      {"-h, --help", nullptr, "this text", "--help",
       [](Options& o, const std::string&) { return o.help = true; }},
  };
  return specs;
}

// The option whose name (one of its comma-separated names) is `name`.
const OptionSpec* FindSpec(const std::string& name) {
  for (const OptionSpec& option : Specs()) {
    const std::string names = option.names;
    // For "-h, --help" the first pass compares "-h" and the second, from index 4, "--help"; start
    // then passes the end and the loop stops.
    for (size_t start = 0; start < names.size();) {
      size_t end = names.find(", ", start);
      if (end == std::string::npos) end = names.size();
      // The whole name must match, so an abbreviation such as "--vol" is not found.
      if (names.compare(start, end - start, name) == 0) return &option;
      start = end + 2;
    }
  }
  return nullptr;
}

// `text` cut into lines of at most `width` characters, each after `indent`.
std::string Wrap(const std::string& text, size_t indent, size_t width) {
  // The first line gets no indent, as the caller has already reached the column. A single word
  // longer than the width is kept whole on its own line.
  std::string out, line;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(' ', start);
    if (end == std::string::npos) end = text.size();
    const std::string word = text.substr(start, end - start);
    // The 1 counts the space before the word. Testing for an empty line first keeps an overlong
    // word from leaving a blank line ahead of it.
    if (!line.empty() && line.size() + 1 + word.size() > width) {
      out += line + "\n" + std::string(indent, ' ');
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
    start = end + 1;
  }
  return out + line + "\n";
}

// "  NAMES VALUE" padded to the help column, then the help text.
std::string Row(const std::string& left, const std::string& help) {
  constexpr size_t kColumn = 36;
  std::string row = "  " + left;
  // Keeps at least two spaces before the help. "--mute" makes a row of 8 characters and gets 28
  // spaces; the --layout row has 37, so its help starts on the next line. Without the test,
  // kColumn - row.size() would wrap around to a huge size_t.
  row += row.size() + 1 < kColumn ? std::string(kColumn - row.size(), ' ')
                                  : "\n" + std::string(kColumn, ' ');
  return row + Wrap(help, kColumn, 78 - kColumn);
}

}  // namespace

// `args` must not include the program's name, which would be taken for a movie. After an error,
// options still holds what was stored before it.
ParseResult ParseOptions(const std::vector<std::string>& args) {
  ParseResult result;
  std::vector<std::string> positional;
  bool optionsEnded = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // A lone "-" and an empty argument count as movies, as does everything after "--", so a file
    // whose name starts with a dash can be given.
    if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
      positional.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    // Only the first equals sign splits: "--port=a=b" gives the value "a=b". Without one, substr
    // takes the whole argument as the name.
    const size_t equals = arg.find('=');
    const std::string name = arg.substr(0, equals);
    const OptionSpec* option = FindSpec(name);
    if (!option) {
      result.error = "unknown option '" + name + "'";
      return result;
    }
    // A flag never takes a value: "--fullscreen=yes" is refused as such.
    if (!option->value && equals != std::string::npos) {
      result.error = "option '" + name + "' takes no value";
      return result;
    }
    std::string value;
    if (option->value) {
      if (equals != std::string::npos) {
        value = arg.substr(equals + 1);
      } else if (i + 1 < args.size()) {
        // The next argument is taken whatever it looks like, so "--start -5" fails as a bad value,
        // not as an unknown option. Advancing i keeps it from being read again as an argument.
        value = args[++i];
      } else {
        result.error = "option '" + name + "' needs a value";
        return result;
      }
    }
    if (!option->set(result.options, value)) {
      result.error = "bad value '" + value + "' for option '" + name + "'";
      return result;
    }
    // Reached only once the setter has accepted the value.
    result.options.given.insert(option->counts);
  }
  // The first movie must be copied before the next line moves the list away. Without movies,
  // `movie` keeps its default.
  if (!positional.empty()) result.options.movie = positional[0];
  result.options.movies = std::move(positional);
  return result;
}

std::string UsageText() {
  std::string text = R"(usage: velmora-play [options] [MOVIE...]

Plays each MOVIE (a file or a URL) in turn on the stereo display; without
MOVIE, the built-in side-by-side sample. A movie that is missing or cannot be
opened (not a movie, connection refused, no answer from a network input for
10 s, nothing in it can be decoded) is reported on one line with the
library's reason and skipped; the exit status is 0 when a movie played (or
on quitting), 1 when none of them did, 2 for a bad command line. Each movie
opens on a thread of its own: the title says "opening" meanwhile, and q,
Escape or closing the window quit at once. Faults the library finds while a
movie plays (the emitter's port lost, the sound device failing, the input
cut short or silent, pictures that fail to decode) are said on one line and
shown at the end of the title.

layout: from the movie itself (the Matroska stereo mode), else from a tag in
its file name, else from one in its title (SBS, HSBS, Half-SBS, FSBS,
Full-SBS, 3D.SBS, TAB, HTAB, Half-TAB, OU, H-OU, HOU, Half-OU, ...; an RL
after the tag: right eye first), else side by side, left eye first, and the
title says "layout guessed". --layout and --swap win over all of them. A
movie that says it is 2D (stereo mode mono, or the word 2D in its name or
title without a layout tag) plays whole, in the output 2d, until o changes it.

aspect: the picture keeps its shape, centred on black in the window or the
screen. One eye shows at the frame's own display aspect (its pixel shape
applied) when its views are half size, and at half of it side by side or
twice it top/bottom when they are full size. Half or full comes from the
tag when it says so (HSBS, Half-SBS, FSBS, Full-SBS, H-OU, ...), otherwise
from the frame: side by side with a display aspect of 2.5 or more is full,
top/bottom with 1.0 or less is full. In the output 2d the whole picture
shows at the frame's display aspect. --aspect wins.

options:
)";
  for (const OptionSpec& option : Specs()) {
    text += Row(std::string(option.names) + (option.value ? std::string(" ") + option.value : ""),
                option.help);
  }
  text += "\nkeys:\n";
  for (size_t i = 0; i < kKeyHelpCount; ++i) text += Row(kKeyHelp[i].keys, kKeyHelp[i].what);
  text += R"(
The title shows the movie, the position, whether it plays, the volume and
mute state, the measured stereo frequency and the output mode outside page
flip. At the end of the last movie the player exits. While full screen the
pointer hides after two seconds without moving.

output modes:
)";
  OutputMode mode = OutputMode::kPageFlip;
  // The modes form a ring, and the test comes last because the walk starts at the mode that ends
  // it. NextOutputMode must lead back to kPageFlip, or this loop never ends.
  do {
    text += Row(OutputModeName(mode), OutputModeDisplay(mode));
    mode = NextOutputMode(mode);
  } while (mode != OutputMode::kPageFlip);
  text += R"(
settings:
  )" + SettingsPathText() +
          R"( holds lines of key = value
  (# starts a comment): port, time-offset, transparent, swap (yes/no),
  eye (both/left/right), output (a mode above), volume (0..100), fullscreen
  (yes/no). Options given on the command line win for that run; the w
  key writes the current settings back into the file, in place,
  keeping its comments, blank lines and other lines and its mode; a
  read-only file is left as it is, and a link is followed (its file
  made when missing). A malformed line is reported with its number and
  skipped; anything but a regular file there is skipped, not waited on.
)";
  return text;
}

}  // namespace velmora::play
