// What each eye sees in velmora-play's window, on movies whose left (or top)
// view is red and whose right (or bottom) view is blue.
#include <algorithm>
#include <ostream>

#include "host/host_session.h"

namespace velmora::test {
namespace {

enum class Seen {
  kRedOnly,      // one eye shown, the red view; the other eye black
  kBlueOnly,     // one eye shown, the blue view; the other eye black
  kRedAndBlue,   // both eyes: red and blue pictures alternate
  kMixedHalves,  // one picture holding red and blue: the halves are cut the wrong way
};

struct PictureCase {
  const char* name;
  bool topBottomMovie;
  std::vector<std::string> args;
  Seen seen;
};

// Test listings and failures show the case by its name.
void PrintTo(const PictureCase& c, std::ostream* os) { *os << c.name; }

// At least one capture shows the expected picture, and no capture shows what
// must not be seen (a single frame of the wrong colour fails the case).
void ExpectSeen(const std::vector<ColorShares>& samples, Seen seen) {
  ASSERT_FALSE(samples.empty());
  const auto any = [&](auto test) { return std::any_of(samples.begin(), samples.end(), test); };
  const auto all = [&](auto test) { return std::all_of(samples.begin(), samples.end(), test); };
  switch (seen) {
    case Seen::kRedOnly:
      EXPECT_TRUE(any([](const ColorShares& s) { return s.red > 0.9; }));
      EXPECT_TRUE(
          all([](const ColorShares& s) { return s.blue < 0.01 && s.red + s.black > 0.95; }));
      return;
    case Seen::kBlueOnly:
      EXPECT_TRUE(any([](const ColorShares& s) { return s.blue > 0.9; }));
      EXPECT_TRUE(
          all([](const ColorShares& s) { return s.red < 0.01 && s.blue + s.black > 0.95; }));
      return;
    case Seen::kRedAndBlue:
      EXPECT_TRUE(any([](const ColorShares& s) { return s.red > 0.9; }));
      EXPECT_TRUE(any([](const ColorShares& s) { return s.blue > 0.9; }));
      EXPECT_TRUE(all([](const ColorShares& s) { return s.red + s.blue + s.black > 0.95; }));
      return;
    case Seen::kMixedHalves:
      // With the tall half picture of a stacked movie cut side by side, half of
      // the window is black bars.
      EXPECT_TRUE(any([](const ColorShares& s) { return s.red > 0.2 && s.blue > 0.2; }));
      return;
  }
}

std::string Describe(const std::vector<ColorShares>& samples) {
  std::string text;
  for (const ColorShares& s : samples) {
    text += " [red " + std::to_string(s.red) + " blue " + std::to_string(s.blue) + " black " +
            std::to_string(s.black) + "]";
  }
  return text;
}

class HostPicture : public HostProgramTest, public testing::WithParamInterface<PictureCase> {};

TEST_P(HostPicture, EachEyeSeesItsView) {
  const PictureCase& c = GetParam();
  std::vector<std::string> args = c.args;
  args.push_back(RedBlueMp4(c.topBottomMovie));
  HostSession session(args);
  ASSERT_TRUE(session.Ready()) << session.play.Errors();
  ASSERT_TRUE(session.WaitForPosition(400)) << session.play.Output() << session.play.Errors();

  const std::vector<ColorShares> samples = session.SampleColors(16);
  ExpectSeen(samples, c.seen);
  EXPECT_EQ(session.Quit(), 0) << session.play.Errors();
  if (HasFailure()) ADD_FAILURE() << "captures:" << Describe(samples);
}

const PictureCase kPictureCases[] = {
    {"LeftEye", false, {"--eye", "left"}, Seen::kRedOnly},
    {"RightEye", false, {"--eye", "right"}, Seen::kBlueOnly},
    {"LeftEyeSwapped", false, {"--eye", "left", "--swap"}, Seen::kBlueOnly},
    {"BothEyes", false, {}, Seen::kRedAndBlue},
    {"TopBottomLeftEye", true, {"--layout", "top-bottom", "--eye", "left"}, Seen::kRedOnly},
    {"TopBottomRightEyeSwapped",
     true,
     {"--layout", "top-bottom", "--eye", "right", "--swap"},
     Seen::kRedOnly},
    {"TopBottomBothEyes", true, {"--layout", "top-bottom"}, Seen::kRedAndBlue},
    {"TopBottomMovieShownSideBySide", true, {"--eye", "left"}, Seen::kMixedHalves},
};

INSTANTIATE_TEST_SUITE_P(Settings, HostPicture, testing::ValuesIn(kPictureCases),
                         [](const testing::TestParamInfo<PictureCase>& info) {
                           return std::string(info.param.name);
                         });

// The stereo keys change what the eyes see while the movie plays.
using HostStereoKeys = HostProgramTest;

TEST_F(HostStereoKeys, ChangeWhatEachEyeSees) {
  const struct Step {
    KeySym key;
    const char* confirmation;
    Seen seen;
  } sideBySide[] = {
      {XK_s, "eyes swapped", Seen::kBlueOnly},     {XK_3, "right eye only", Seen::kRedOnly},
      {XK_s, "eyes not swapped", Seen::kBlueOnly}, {XK_1, "both eyes", Seen::kRedAndBlue},
      {XK_2, "left eye only", Seen::kRedOnly},
  };
  HostSession session({"--eye", "left", RedBlueMp4(false)});
  ASSERT_TRUE(session.Ready()) << session.play.Errors();
  ASSERT_TRUE(session.WaitForPosition(400));
  ExpectSeen(session.SampleColors(10), Seen::kRedOnly);
  for (const Step& step : sideBySide) {
    SCOPED_TRACE(step.confirmation);
    ASSERT_TRUE(session.Press(step.key, step.confirmation));
    std::this_thread::sleep_for(Millis(150));
    ExpectSeen(session.SampleColors(12), step.seen);
  }
  EXPECT_EQ(session.Quit(), 0);

  // v switches how the picture is cut into views.
  HostSession topBottom({"--eye", "left", RedBlueMp4(true)});
  ASSERT_TRUE(topBottom.Ready());
  ASSERT_TRUE(topBottom.WaitForPosition(400));
  ExpectSeen(topBottom.SampleColors(10), Seen::kMixedHalves);
  ASSERT_TRUE(topBottom.Press(XK_v, "layout top-bottom"));
  std::this_thread::sleep_for(Millis(150));
  ExpectSeen(topBottom.SampleColors(12), Seen::kRedOnly);
  EXPECT_EQ(topBottom.Quit(), 0);
}

// A window resized to the picture's own shape (4:3 here) is filled again by
// the next pictures; other shapes get bars (aspect_real_test.cpp).
using HostResize = HostProgramTest;

TEST_F(HostResize, ResizedWindowIsFilledAgain) {
  HostSession session({"--eye", "left", RedBlueMp4(false)});
  ASSERT_TRUE(session.Ready());
  ASSERT_TRUE(session.WaitForPosition(400));
  session.probe.Resize(session.window, 480, 360);
  std::this_thread::sleep_for(Millis(800));
  const auto picture = session.probe.Capture(session.window);
  ASSERT_TRUE(picture.has_value());
  EXPECT_EQ(picture->width, 480);
  EXPECT_EQ(picture->height, 360);
  ExpectSeen(session.SampleColors(16), Seen::kRedOnly);
  EXPECT_EQ(session.Quit(), 0);
}

// A movie of 2 x 2 pixels, one pixel per view, shows each view over the
// window like any other movie (the aspect given, so that no bars show).
using HostTinyMovie = HostProgramTest;

TEST_F(HostTinyMovie, EachEyeSeesItsOnePixelView) {
  const struct {
    const char* eye;
    Seen seen;
  } eyes[] = {{"left", Seen::kRedOnly}, {"right", Seen::kBlueOnly}};
  for (const auto& e : eyes) {
    SCOPED_TRACE(e.eye);
    HostSession session({"--eye", e.eye, "--aspect", "4:3", TinyRedBlueNut(2, 2)});
    ASSERT_TRUE(session.Ready()) << session.play.Errors();
    ASSERT_TRUE(session.WaitForPosition(400)) << session.play.Output() << session.play.Errors();
    const std::vector<ColorShares> samples = session.SampleColors(10);
    ExpectSeen(samples, e.seen);
    if (HasFailure()) ADD_FAILURE() << "captures:" << Describe(samples);
    EXPECT_EQ(session.Quit(), 0) << session.play.Errors();
  }
}

}  // namespace
}  // namespace velmora::test
