// The demo host's output modes: their names on the command line and in the
// settings file, the o key's cycle, and which movies play as 2D.
#include "output_mode.h"

#include <gtest/gtest.h>

#include "layout.h"
#include "options.h"
#include "settings.h"

namespace {

using velmora::play::ChooseTwoD;
using velmora::play::MovieStereo;
using velmora::play::OutputMode;
using velmora::play::ParseOptions;

TEST(HostOutputMode, NamesAreTheLibrarysModesAndTheKeyCyclesThem) {
  const char* const names[] = {"pageflip",     "eye", "anaglyph", "rows", "columns",
                               "checkerboard", "sbs", "tab",      "2d"};
  OutputMode mode = OutputMode::kPageFlip;
  for (int32_t value = 0; value < 9; ++value) {
    SCOPED_TRACE(names[value]);
    EXPECT_EQ(int32_t(mode), value);  // the value VelmoraStereoSetOutputMode takes
    EXPECT_STREQ(velmora::play::OutputModeName(mode), names[value]);
    EXPECT_EQ(velmora::play::OutputModeFromName(names[value]), mode);
    EXPECT_NE(velmora::play::OutputModeList().find(std::string("  ") + names[value] + " "),
              std::string::npos);
    mode = velmora::play::NextOutputMode(mode);
  }
  EXPECT_EQ(mode, OutputMode::kPageFlip);  // 2d is followed by page flip
  for (const char* bad : {"", "SBS", "2D", "page-flip", "8"}) {
    EXPECT_FALSE(velmora::play::OutputModeFromName(bad).has_value()) << bad;
  }
}

TEST(HostOutputMode, OptionSettingAndTheCommandLineWinning) {
  auto parsed = ParseOptions({"--output", "rows", "--layout=2d", "film.mkv"});
  ASSERT_EQ(parsed.error, "");
  EXPECT_EQ(parsed.options.output, OutputMode::kRows);
  EXPECT_TRUE(parsed.options.twoD);
  EXPECT_FALSE(parsed.options.topBottom);
  EXPECT_EQ(parsed.options.given, (std::set<std::string>{"--output", "--layout"}));
  EXPECT_FALSE(ParseOptions({"--layout", "tb"}).options.twoD);
  EXPECT_EQ(ParseOptions({}).options.output, OutputMode::kPageFlip);
  EXPECT_EQ(ParseOptions({"--output", "stereo"}).error, "bad value 'stereo' for option '--output'");
  EXPECT_EQ(ParseOptions({"--output"}).error, "option '--output' needs a value");

  const auto read = velmora::play::ParseSettings("output = checkerboard\noutput = glasses\n");
  EXPECT_EQ(read.problems, std::vector<std::string>{"line 2: bad value 'glasses' for 'output'"});
  EXPECT_EQ(read.settings.output, OutputMode::kCheckerboard);
  EXPECT_EQ(
      velmora::play::ParseSettings(velmora::play::FormatSettings(read.settings)).settings.output,
      OutputMode::kCheckerboard);
  velmora::play::ApplySettings(read.settings, parsed.options);
  EXPECT_EQ(parsed.options.output, OutputMode::kRows);  // the command line's
  velmora::play::Options fromFile;
  velmora::play::ApplySettings(read.settings, fromFile);
  EXPECT_EQ(fromFile.output, OutputMode::kCheckerboard);
}

// A movie plays as 2D when --layout 2d says so; another --layout says not;
// else its stereo mode decides when it has one, else its name's 2D tag,
// unless the name carries a layout tag too.
TEST(HostOutputMode, WhichMoviesAreTwoD) {
  const MovieStereo none;
  const MovieStereo mono = velmora::play::MovieStereoFromStereoMode("mono");
  const MovieStereo sideBySide = velmora::play::MovieStereoFromStereoMode("left_right");
  EXPECT_TRUE(mono.mono);
  EXPECT_FALSE(mono.layout.has_value());
  EXPECT_FALSE(sideBySide.mono);
  EXPECT_TRUE(velmora::play::MovieStereoFromStereoMode("MONO").mono);
  const struct {
    const char* name;
    bool layoutGiven, twoDOption;
    const MovieStereo& movie;
    const char* path;
    bool twoD;
  } cases[] = {
      {"--layout 2d", true, true, sideBySide, "a.SBS.mkv", true},
      {"--layout sbs", true, false, mono, "a.2D.mkv", false},
      {"stereo mode mono", false, false, mono, "a.SBS.mkv", true},
      {"stereo mode left_right", false, false, sideBySide, "a.2D.mkv", false},
      {"name tag", false, false, none, "Film (2019) 2D 1080p.mkv", true},
      {"name tag in another case", false, false, none, "film.2d.mp4", true},
      {"a layout tag besides", false, false, none, "Film.2D.SBS.mkv", false},
      {"inside a word", false, false, none, "Film2D.mkv", false},
      {"the directory", false, false, none, "/films/2D/Film.mkv", false},
      {"nothing", false, false, none, "Film.mkv", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ChooseTwoD(c.layoutGiven, c.twoDOption, c.movie, c.path), c.twoD) << c.name;
  }
}

}  // namespace
