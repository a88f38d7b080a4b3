// velmora-play's output modes: --output, the o key and the settings file's
// output, and 2D movies (told by their stereo mode, their name or --layout 2d)
// playing whole. The movies' left (or top) view is red, the right one blue.
#include <algorithm>
#include <filesystem>
#include <fstream>

#include "host/host_session.h"

namespace velmora::test {
namespace {

namespace fs = std::filesystem;

enum class Shown {
  kRedSteady,   // every capture the red view over the whole window, never black
  kBlueSteady,  // the same with the blue view
  // Every capture both views at once: the picture unsplit, at its own shape
  // (the movies' pictures, 320x120 or 160x240, fill half the 320x240
  // window: a quarter red, a quarter blue, the rest black bars).
  kWhole,
};

void ExpectShown(const std::vector<ColorShares>& samples, Shown shown) {
  ASSERT_FALSE(samples.empty());
  for (const ColorShares& s : samples) {
    SCOPED_TRACE("red " + std::to_string(s.red) + " blue " + std::to_string(s.blue) + " black " +
                 std::to_string(s.black));
    switch (shown) {
      case Shown::kRedSteady:
        EXPECT_GT(s.red, 0.9);
        break;
      case Shown::kBlueSteady:
        EXPECT_GT(s.blue, 0.9);
        break;
      case Shown::kWhole:
        EXPECT_NEAR(s.red, 0.25, 0.05);
        EXPECT_NEAR(s.blue, 0.25, 0.05);
        EXPECT_NEAR(s.black, 0.5, 0.05);
        break;
    }
  }
}

using HostOutput = HostProgramTest;

TEST_F(HostOutput, OptionAndTwoDMoviesChooseWhatTheWindowShows) {
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::string movie;
    const char* line;  // confirmed on standard output
    Shown shown;
  } cases[] = {
      {"one eye", {"--output", "eye"}, RedBlueMp4(false), "output eye", Shown::kRedSteady},
      {"one eye, the right",
       {"--output=eye", "--eye", "right"},
       RedBlueMp4(false),
       "output eye",
       Shown::kBlueSteady},
      {"2d by the option",
       {"--layout", "2d"},
       RedBlueMp4(false),
       "layout 2d from the command line",
       Shown::kWhole},
      {"2d by the name",
       {"--output", "anaglyph"},
       Named(RedBlueMp4(true), "Film.2D.mp4"),
       "layout 2d from the file name",
       Shown::kWhole},
      {"2d by the stereo mode",
       {},
       RedBlueWithStereoModeMkv("mono"),
       "layout 2d from the movie",
       Shown::kWhole},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = c.args;
    args.push_back(c.movie);
    HostSession session(args);
    ASSERT_TRUE(session.Ready()) << session.play.Errors();
    EXPECT_TRUE(session.play.WaitForLine(c.line, Millis(10000)).has_value())
        << session.play.Output();
    ASSERT_TRUE(session.WaitForPosition(400));
    ExpectShown(session.SampleColors(12), c.shown);
    EXPECT_EQ(session.Quit(), 0);
  }
}

// o goes from page flip through the modes; w keeps the one in effect.
TEST_F(HostOutput, KeyCyclesTheModesAndTheSettingsKeepOne) {
  const fs::path config = fs::path(ScratchDir()) / "output-config";
  const fs::path file = config / "velmora" / "velmora-play.conf";
  fs::remove_all(config);
  const std::vector<std::string> env = {"XDG_CONFIG_HOME=" + config.string()};
  {
    HostSession session({"--eye", "left", RedBlueMp4(false)}, env);
    ASSERT_TRUE(session.Ready()) << session.play.Errors();
    ASSERT_TRUE(session.WaitForPosition(400));
    ASSERT_TRUE(session.Press(XK_o, "output eye"));
    std::this_thread::sleep_for(Millis(150));
    ExpectShown(session.SampleColors(12), Shown::kRedSteady);
    EXPECT_NE(session.probe.Title(session.window).find(" - eye"), std::string::npos);
    ASSERT_TRUE(session.Press(XK_o, "output anaglyph"));
    ASSERT_TRUE(session.Press(XK_w, "settings written to " + file.string()));
    EXPECT_EQ(session.Quit(), 0);
  }
  std::ifstream in(file);
  const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(written.find("output = anaglyph\n"), std::string::npos) << written;

  std::ofstream(file) << "output = eye\n";
  HostSession session({RedBlueMp4(false)}, env);
  ASSERT_TRUE(session.Ready()) << session.play.Errors();
  EXPECT_TRUE(session.play.WaitForLine("output eye", Millis(10000)).has_value());
  ASSERT_TRUE(session.WaitForPosition(400));
  ExpectShown(session.SampleColors(12), Shown::kRedSteady);
  EXPECT_EQ(session.Quit(), 0);
}

}  // namespace
}  // namespace velmora::test
