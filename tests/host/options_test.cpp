// The demo host's command line.
#include "options.h"

#include <gtest/gtest.h>

namespace {

using velmora::play::EyeMode;
using velmora::play::Options;
using velmora::play::ParseOptions;

// An empty command line is valid, so the error must be empty too. Settings held in a std::optional
// stay unset when not given, which keeps "not given" distinct from a given value; the others hold
// a plain default.
TEST(HostOptions, DefaultsPlayTheSampleWithBothEyesSideBySide) {
  const auto parsed = ParseOptions({});
  ASSERT_EQ(parsed.error, "");
  const Options& o = parsed.options;
  EXPECT_EQ(o.movie, "");
  EXPECT_FALSE(o.topBottom);
  EXPECT_FALSE(o.swapEyes);
  EXPECT_EQ(o.eyeMode, EyeMode::kBoth);
  // An empty port stands for none given; the command line cannot give one, as `--port=` is refused
  // among the bad cases below.
  EXPECT_EQ(o.port, "");
  EXPECT_FALSE(o.timeOffset.has_value());
  EXPECT_FALSE(o.transparentPercent.has_value());
  EXPECT_FALSE(o.muted);
  EXPECT_FALSE(o.volumePercent.has_value());
  EXPECT_EQ(o.startSeconds, 0);
  EXPECT_FALSE(o.durationSeconds.has_value());
  EXPECT_EQ(o.width, 960);
  EXPECT_EQ(o.height, 540);
}

// Values come in both spellings, as the next argument or after `=`. `--verbose` takes no value, so
// the `film.mkv` behind it is left to be the movie.
TEST(HostOptions, EveryOptionIsUnderstood) {
  const auto parsed = ParseOptions(
      {"--layout",      "top-bottom", "--swap",           "--eye=right", "--port",   "ttyUSB0",
       "--time-offset", "20",         "--transparent=50", "--mute",      "--volume", "75",
       "--start",       "2.5",        "--duration=4",     "--geometry",  "640x360",  "--aspect",
       "2.39:1",        "--verbose",  "film.mkv"});
  // A failed parse ends the test here, before any option is read from it.
  ASSERT_EQ(parsed.error, "");
  const Options& o = parsed.options;
  EXPECT_EQ(o.movie, "film.mkv");
  EXPECT_TRUE(o.topBottom);
  EXPECT_TRUE(o.swapEyes);
  EXPECT_EQ(o.eyeMode, EyeMode::kRight);
  EXPECT_EQ(o.port, "ttyUSB0");
  // Comparing the optional with a plain number checks both that it is set and its value, as an
  // empty optional equals no number.
  EXPECT_EQ(o.timeOffset, 20);
  EXPECT_EQ(o.transparentPercent, 50);
  EXPECT_TRUE(o.muted);
  EXPECT_EQ(o.volumePercent, 75);
  EXPECT_DOUBLE_EQ(o.startSeconds, 2.5);
  EXPECT_EQ(o.durationSeconds, 4.0);
  EXPECT_EQ(o.width, 640);
  EXPECT_EQ(o.height, 360);
  EXPECT_TRUE(o.verbose);
  // This has to be an ASSERT: the next check dereferences the optional, which is undefined when it
  // is empty.
  ASSERT_TRUE(o.aspect.has_value());
  EXPECT_DOUBLE_EQ(*o.aspect, 2.39);
}

// After a bare `--`, an argument is a movie even if it starts with dashes.
TEST(HostOptions, ShortNamesAndTheEndOfOptions) {
  auto parsed = ParseOptions({"--layout=tb", "--eye", "left", "--", "--odd-name.mp4"});
  ASSERT_EQ(parsed.error, "");
  EXPECT_TRUE(parsed.options.topBottom);
  EXPECT_EQ(parsed.options.eyeMode, EyeMode::kLeft);
  EXPECT_EQ(parsed.options.movie, "--odd-name.mp4");

  parsed = ParseOptions({"--layout", "sbs", "-h"});
  ASSERT_EQ(parsed.error, "");
  EXPECT_FALSE(parsed.options.topBottom);
  EXPECT_TRUE(parsed.options.help);
}

TEST(HostOptions, SeveralMoviesFullScreenAndWhatWasGiven) {
  auto parsed = ParseOptions({"a.SBS.mkv", "--fullscreen", "b.mkv", "--eye=left", "--", "-c.mkv"});
  ASSERT_EQ(parsed.error, "");
  // This is a reference into `parsed`, so it would show the new result once `parsed` is assigned
  // again; the later checks name `parsed.options` directly.
  const Options& o = parsed.options;
  // Movies from both sides of `--` land in one list, in the order given, and `movie` is the first
  // of them.
  EXPECT_EQ(o.movies, (std::vector<std::string>{"a.SBS.mkv", "b.mkv", "-c.mkv"}));
  EXPECT_EQ(o.movie, "a.SBS.mkv");
  EXPECT_TRUE(o.fullScreen);
  // Names are kept without their values, so `--eye=left` is recorded as `--eye`; the movies and
  // the bare `--` are not recorded.
  EXPECT_EQ(o.given, (std::set<std::string>{"--fullscreen", "--eye"}));

  // --no-swap and --windowed count as the --swap and --fullscreen given.
  parsed = ParseOptions({"--swap", "--no-swap", "--fullscreen", "--windowed", "--layout=tb"});
  ASSERT_EQ(parsed.error, "");
  // The later of two opposing flags wins: `--swap` and then `--no-swap` leaves the eyes unswapped.
  EXPECT_FALSE(parsed.options.swapEyes);
  EXPECT_FALSE(parsed.options.fullScreen);
  EXPECT_EQ(parsed.options.given, (std::set<std::string>{"--swap", "--fullscreen", "--layout"}));
  EXPECT_TRUE(ParseOptions({}).options.given.empty());
  EXPECT_TRUE(ParseOptions({}).options.movies.empty());
}

// `--sub` may be repeated and adds a file each time. The `-20` after `--sub-depth` is taken as its
// value despite the leading dash.
TEST(HostOptions, SubtitleOptions) {
  auto parsed = ParseOptions({"--sub", "a.srt", "--sub=b.ass", "--sub-track", "3",
                              "--sub-lang=ENG,fr", "--sub-depth", "-20", "film.mkv"});
  ASSERT_EQ(parsed.error, "");
  const Options& o = parsed.options;
  EXPECT_EQ(o.subtitleFiles, (std::vector<std::string>{"a.srt", "b.ass"}));
  EXPECT_EQ(o.subtitleTrack, 3);
  // The list is split at commas and put in lower case: `ENG,fr` becomes `eng` and `fr`.
  EXPECT_EQ(o.subtitleLanguages, (std::vector<std::string>{"eng", "fr"}));
  EXPECT_EQ(o.subtitleDepth, -20);
  EXPECT_EQ(o.movies, (std::vector<std::string>{"film.mkv"}));
  // `off` is stored as 0, while an unset optional means the option was not given. A literal `0` is
  // refused, as the bad cases show.
  EXPECT_EQ(ParseOptions({"--sub-track", "off"}).options.subtitleTrack, 0);
  EXPECT_FALSE(ParseOptions({}).options.subtitleTrack.has_value());
  EXPECT_EQ(ParseOptions({}).options.subtitleDepth, 0);
}

// The error is the complete expected message, not a part to search for.
struct BadCase {
  std::vector<std::string> args;
  const char* error;
};

TEST(HostOptions, BadCommandLinesAreExplained) {
  // Numbers here lie just past a limit (256 and -1, 101, 51 and -51) or have trailing text, like
  // `5x`. A missing value and an empty one are told apart: `--eye` alone needs a value, `--port=`
  // has a bad one. For a flag, even the empty value in `--swap=` is one too many. An unknown name
  // is reported as unknown whether or not a value follows.
  const BadCase cases[] = {
      {{"--fast"}, "unknown option '--fast'"},
      {{"--eye"}, "option '--eye' needs a value"},
      {{"--eye", "center"}, "bad value 'center' for option '--eye'"},
      {{"--layout=diagonal"}, "bad value 'diagonal' for option '--layout'"},
      {{"--time-offset", "256"}, "bad value '256' for option '--time-offset'"},
      {{"--time-offset", "-1"}, "bad value '-1' for option '--time-offset'"},
      {{"--transparent", "101"}, "bad value '101' for option '--transparent'"},
      {{"--volume", "half"}, "bad value 'half' for option '--volume'"},
      {{"--volume", "5x"}, "bad value '5x' for option '--volume'"},
      {{"--start", "-3"}, "bad value '-3' for option '--start'"},
      {{"--start", "nan"}, "bad value 'nan' for option '--start'"},
      {{"--duration", "0"}, "bad value '0' for option '--duration'"},
      {{"--geometry", "640"}, "bad value '640' for option '--geometry'"},
      {{"--geometry", "8x8"}, "bad value '8x8' for option '--geometry'"},
      {{"--port="}, "bad value '' for option '--port'"},
      {{"--fullscreen=yes"}, "option '--fullscreen' takes no value"},
      {{"--swap="}, "option '--swap' takes no value"},
      {{"--help=all"}, "option '--help' takes no value"},
      {{"--fullscreens=yes"}, "unknown option '--fullscreens'"},
      {{"--aspect", "wide"}, "bad value 'wide' for option '--aspect'"},
      {{"--aspect=16:0"}, "bad value '16:0' for option '--aspect'"},
      {{"--sub="}, "bad value '' for option '--sub'"},
      {{"--sub-track", "0"}, "bad value '0' for option '--sub-track'"},
      {{"--sub-track", "none"}, "bad value 'none' for option '--sub-track'"},
      {{"--sub-lang", "en,"}, "bad value 'en,' for option '--sub-lang'"},
      {{"--sub-lang", "e1"}, "bad value 'e1' for option '--sub-lang'"},
      {{"--sub-depth", "51"}, "bad value '51' for option '--sub-depth'"},
      {{"--sub-depth", "-51"}, "bad value '-51' for option '--sub-depth'"},
  };
  for (const BadCase& c : cases) {
    // EXPECT lets the remaining rows run after a mismatch, and the printed arguments tell which
    // row failed.
    EXPECT_EQ(ParseOptions(c.args).error, c.error) << testing::PrintToString(c.args);
  }
}

}  // namespace
