// The demo host's output modes: their names on the command line and in the
// settings file, the o key's cycle, and which movies play as 2D.
#include "output_mode.h"

#include <gtest/gtest.h>

#include "layout.h"
#include "options.h"
#include "settings.h"

namespace {

using velmora::play::ChooseTwoD;
using velmora::play::LayoutSource;
using velmora::play::OutputMode;
using velmora::play::ParseOptions;
using velmora::play::StereoLayout;

// One walk from page flip checks the cycle's order, the numeric values 0 to 8 and the names in
// both directions. A mode added or moved in the enum has to be added or moved in the name table
// here as well.
TEST(HostOutputMode, NamesAreTheLibrarysModesAndTheKeyCyclesThem) {
  // The index is the mode's number, so the order matters: "anaglyph" at index 2 has to be the mode
  // with value 2.
  const char* const names[] = {"pageflip",     "eye", "anaglyph", "rows", "columns",
                               "checkerboard", "sbs", "tab",      "2d"};
  OutputMode mode = OutputMode::kPageFlip;
  for (int32_t value = 0; value < 9; ++value) {
    SCOPED_TRACE(names[value]);
    EXPECT_EQ(int32_t(mode), value);  // the value VelmoraStereoSetOutputMode takes
    EXPECT_STREQ(velmora::play::OutputModeName(mode), names[value]);
    EXPECT_EQ(velmora::play::OutputModeFromName(names[value]), mode);
    // The newline and two spaces before the name and the space after it tie the match to the start
    // of a usage line, so "eye" within a sentence does not count.
    EXPECT_NE(velmora::play::UsageText().find(std::string("\n  ") + names[value] + " "),
              std::string::npos);
    mode = velmora::play::NextOutputMode(mode);
  }
  EXPECT_EQ(mode, OutputMode::kPageFlip);  // 2d is followed by page flip
  // Names match exactly, case included, and a number is no name: "8" is refused although 2d has
  // the value 8.
  for (const char* bad : {"", "SBS", "2D", "page-flip", "8"}) {
    EXPECT_FALSE(velmora::play::OutputModeFromName(bad).has_value()) << bad;
  }
}

TEST(HostOutputMode, OptionSettingAndTheCommandLineWinning) {
  // Both ways to pass a value are tried: as the next argument and after "=".
  auto parsed = ParseOptions({"--output", "rows", "--layout=2d", "film.mkv"});
  ASSERT_EQ(parsed.error, "");
  EXPECT_EQ(parsed.options.output, OutputMode::kRows);
  EXPECT_TRUE(parsed.options.twoD);
  EXPECT_FALSE(parsed.options.topBottom);
  // The set holds bare option names: "--layout=2d" is recorded as "--layout".
  EXPECT_EQ(parsed.options.given, (std::set<std::string>{"--output", "--layout"}));
  EXPECT_FALSE(ParseOptions({"--layout", "tb"}).options.twoD);
  EXPECT_EQ(ParseOptions({}).options.output, OutputMode::kPageFlip);
  EXPECT_EQ(ParseOptions({"--output", "stereo"}).error, "bad value 'stereo' for option '--output'");
  EXPECT_EQ(ParseOptions({"--output"}).error, "option '--output' needs a value");

  // The bad second line is reported with its line number and leaves the first line's value in
  // place.
  const auto read = velmora::play::ParseSettings("output = checkerboard\noutput = glasses\n");
  EXPECT_EQ(read.problems, std::vector<std::string>{"line 2: bad value 'glasses' for 'output'"});
  EXPECT_EQ(read.settings.output, OutputMode::kCheckerboard);
  // Settings written out and read back must give the same mode.
  EXPECT_EQ(
      velmora::play::ParseSettings(velmora::play::FormatSettings(read.settings)).settings.output,
      OutputMode::kCheckerboard);
  // The command line gave --output, so the file's checkerboard must not replace rows. The fresh
  // Options below was given nothing, so there the same settings do replace page flip.
  velmora::play::ApplySettings(read.settings, parsed.options);
  EXPECT_EQ(parsed.options.output, OutputMode::kRows);  // the command line's
  velmora::play::Options fromFile;
  velmora::play::ApplySettings(read.settings, fromFile);
  EXPECT_EQ(fromFile.output, OutputMode::kCheckerboard);
}

// A movie plays as 2D when --layout 2d says so; another --layout says not;
// else its stereo mode decides when it has one, else its name's 2D tag,
// unless the name carries a layout tag too, else its title's likewise.
TEST(HostOutputMode, WhichMoviesAreTwoD) {
  EXPECT_TRUE(velmora::play::StereoModeIsMono("mono"));
  EXPECT_TRUE(velmora::play::StereoModeIsMono("MONO"));
  EXPECT_FALSE(velmora::play::StereoModeIsMono("left_right"));
  // The table's movieLayout is a reference, so its rows bind to these named objects, which live
  // until the loop is done.
  const std::optional<StereoLayout> none;
  const std::optional<StereoLayout> sideBySide = StereoLayout{};
  // Empty: the expected answer for a movie that does not play as 2D.
  const std::optional<LayoutSource> stereo;
  const struct {
    const char* name;
    bool layoutGiven, twoDOption;
    const std::optional<StereoLayout>& movieLayout;
    bool movieMono;
    const char* path;
    const char* title;
    // The answer tells what decided for 2D, not just that something did: the mono movie named
    // a.SBS.mkv must give kMovie.
    std::optional<LayoutSource> twoD;
  } cases[] = {
      {"--layout 2d", true, true, sideBySide, false, "a.SBS.mkv", "", LayoutSource::kCommandLine},
      {"--layout sbs", true, false, none, true, "a.2D.mkv", "2D", stereo},
      {"stereo mode mono", false, false, none, true, "a.SBS.mkv", "", LayoutSource::kMovie},
      {"stereo mode left_right", false, false, sideBySide, false, "a.2D.mkv", "2D", stereo},
      {"name tag", false, false, none, false, "Film (2019) 2D 1080p.mkv", "",
       LayoutSource::kFileName},
      {"name tag in another case", false, false, none, false, "film.2d.mp4", "",
       LayoutSource::kFileName},
      {"a layout tag besides", false, false, none, false, "Film.2D.SBS.mkv", "", stereo},
      {"inside a word", false, false, none, false, "Film2D.mkv", "", stereo},
      {"the directory", false, false, none, false, "/films/2D/Film.mkv", "", stereo},
      {"the title", false, false, none, false, "Film.mkv", "A Film (2D)", LayoutSource::kTitle},
      {"a layout tag in the name, 2D in the title", false, false, none, false, "Film.SBS.mkv",
       "Film 2D", stereo},
      {"a layout tag in the title besides", false, false, none, false, "Film.mkv",
       "Film 2D Half-SBS", stereo},
      {"nothing", false, false, none, false, "Film.mkv", "Film", stereo},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ChooseTwoD(c.layoutGiven, c.twoDOption, c.movieLayout, c.movieMono, c.path, c.title),
              c.twoD)
        << c.name;
  }
}

}  // namespace
