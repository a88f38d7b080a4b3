// The shape the demo host gives one eye's picture, and where that picture
// sits in the window.
#include "aspect.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using velmora::play::AspectSource;
using velmora::play::ChooseEyeAspect;
using velmora::play::FitRect;
using velmora::play::FrameShape;
using velmora::play::LayoutTag;
using velmora::play::Packing;
using velmora::play::ParseAspect;
using velmora::play::StereoLayout;
using velmora::play::TagInFileName;
using velmora::play::TagInText;

// Each row expects both the ratio and the source that decided it, because two sources can agree on
// a ratio. Together the rows fix the order: a given value, the file name's tag, the title's tag,
// then the frame.
TEST(HostAspect, EyeAspectFromTheFrameTheTagsOrTheCommandLine) {
  const std::optional<LayoutTag> none;
  const LayoutTag halfSbs{StereoLayout{false, false}, Packing::kHalf};
  const LayoutTag fullSbs{StereoLayout{false, false}, Packing::kFull};
  const LayoutTag fullOu{StereoLayout{true, false}, Packing::kFull};
  // A tag that names the layout but not the packing decides nothing, so the search goes on. In
  // TitleSaysHalf the title's half tag then keeps 3840x1080 at 3.56, where the frame alone would
  // be halved to 1.78.
  const LayoutTag plainSbs{StereoLayout{false, false}, Packing::kUnknown};
  const struct {
    const char* name;
    // Rows with two numbers leave the pixel shape at its 1:1 default. Anamorphic sets it: 720 * 64
    // / (576 * 45) is 16:9.
    FrameShape frame;
    // Without a usable tag the frame's ratio picks the packing. Side by side, 2500x1000 (2.5) is
    // halved to 1.25 but 2490x1000 (2.49) stays as it is. Top-bottom, 1000x1000 (1.0) is doubled
    // to 2.0 but 1920x1080 (1.78) stays.
    bool topBottom;
    std::optional<LayoutTag> nameTag, titleTag;
    // A given value is already one eye's aspect: 1.85 comes back unchanged although the name's tag
    // says full, which would halve a ratio taken from the frame.
    std::optional<double> given;
    // 0 means no known shape. The 0x0 frame yields it even with a tag, since a tag only says how
    // to divide a ratio that the frame must supply.
    double aspect;
    AspectSource source;
  } cases[] = {
      // A 2.4:1 film in half side by side: each eye at the frame's own shape.
      {"HalfScopeFilm", {1920, 800}, false, none, none, {}, 2.4, AspectSource::kFrame},
      // Full side by side (3.56:1 frame): each eye at half of it, 16:9.
      {"FullSbs", {3840, 1080}, false, none, none, {}, 16.0 / 9, AspectSource::kFrame},
      {"SbsAtTheBound", {2500, 1000}, false, none, none, {}, 1.25, AspectSource::kFrame},
      {"SbsJustBelow", {2490, 1000}, false, none, none, {}, 2.49, AspectSource::kFrame},
      {"HalfTab", {1920, 1080}, true, none, none, {}, 16.0 / 9, AspectSource::kFrame},
      {"FullTab", {1920, 2160}, true, none, none, {}, 16.0 / 9, AspectSource::kFrame},
      {"TabAtTheBound", {1000, 1000}, true, none, none, {}, 2.0, AspectSource::kFrame},
      // Pixels of 64:45 make a 720x576 frame 16:9 on screen.
      {"Anamorphic", {720, 576, 64, 45}, false, none, none, {}, 16.0 / 9, AspectSource::kFrame},
      // The name's tag wins over the frame, the title's after it.
      {"NameSaysFull", {1920, 800}, false, fullSbs, halfSbs, {}, 1.2, AspectSource::kFileName},
      {"TitleSaysHalf",
       {3840, 1080},
       false,
       plainSbs,
       halfSbs,
       {},
       3840.0 / 1080,
       AspectSource::kTitle},
      // A tag of the other layout says nothing about this one.
      {"OtherLayoutsTag", {1920, 1080}, false, fullOu, none, {}, 16.0 / 9, AspectSource::kFrame},
      {"Given", {1920, 800}, false, fullSbs, none, 1.85, 1.85, AspectSource::kCommandLine},
      {"Unknown", {0, 0}, false, halfSbs, none, {}, 0, AspectSource::kUnknown},
  };
  for (const auto& c : cases) {
    // The row lists the given value after the tags, but the call takes it first.
    const auto eye = ChooseEyeAspect(c.given, c.frame, c.topBottom, c.nameTag, c.titleTag);
    EXPECT_NEAR(eye.aspect, c.aspect, 1e-9) << c.name;
    EXPECT_EQ(eye.source, c.source) << c.name;
  }
}

TEST(HostAspect, VerboseLineSaysWhichSourceDecided) {
  const FrameShape frame{1920, 800};
  // With no tag the packing in the text is the one deduced from the frame: 2.4 is below 2.5, so
  // half.
  EXPECT_EQ(
      DescribeAspect(ChooseEyeAspect({}, frame, false, std::nullopt, std::nullopt), frame, false),
      "aspect 2.40 from the frame: half side-by-side, 1920x800 pixels 1:1");
  const auto tag = TagInFileName("Film.Full-SBS.mkv");
  EXPECT_EQ(DescribeAspect(ChooseEyeAspect({}, frame, false, tag, std::nullopt), frame, false),
            "aspect 1.20 from the file name: full side-by-side, 1920x800 pixels 1:1");
  const FrameShape anamorphic{720, 576, 64, 45};
  // The title's tag is a top-bottom one, so it counts only because the layout passed here is
  // top-bottom too; half packing leaves the 16:9 frame at 1.78.
  EXPECT_EQ(DescribeAspect(ChooseEyeAspect({}, anamorphic, true, std::nullopt,
                                           TagInText("A Film H-OU (2019)")),
                           anamorphic, true),
            "aspect 1.78 from the movie's title: half top-bottom, 720x576 pixels 64:45");
  // The tag is still passed but loses to the given value, and the text then leaves out packing and
  // frame size.
  EXPECT_EQ(DescribeAspect(ChooseEyeAspect(2.39, frame, false, tag, std::nullopt), frame, false),
            "aspect 2.39 from the command line");
  // The wording matches FitRect, which answers the whole window for an aspect of 0.
  EXPECT_EQ(DescribeAspect(ChooseEyeAspect({}, {}, false, tag, std::nullopt), {}, false),
            "aspect unknown: the picture fills the window");
}

// The output 2d shows the whole picture: a full side-by-side frame is twice
// as wide as one eye's picture.
TEST(HostAspect, WholePictureAtTheFramesAspect) {
  const FrameShape full{3840, 1080, 1, 1};
  EXPECT_NEAR(velmora::play::WholePictureAspect({}, full).aspect, 3840.0 / 1080, 1e-9);
  EXPECT_NEAR(ChooseEyeAspect({}, full, false, std::nullopt, std::nullopt).aspect, 1920.0 / 1080,
              1e-9);
  // The text names the whole picture instead of a packing, though the same frame read per eye
  // would be called full side-by-side.
  EXPECT_EQ(DescribeAspect(velmora::play::WholePictureAspect({}, full), full, false),
            "aspect 3.56 from the frame: the whole picture, 3840x1080 pixels 1:1");
  const FrameShape anamorphic{720, 576, 64, 45};
  EXPECT_NEAR(velmora::play::WholePictureAspect({}, anamorphic).aspect, 16.0 / 9, 1e-9);
  // Exact comparison holds because a given value passes through without arithmetic.
  EXPECT_EQ(velmora::play::WholePictureAspect(2.39, full).aspect, 2.39);
  EXPECT_EQ(velmora::play::WholePictureAspect(2.39, full).source, AspectSource::kCommandLine);
  EXPECT_EQ(velmora::play::WholePictureAspect({}, {}).aspect, 0.0);
}

TEST(HostAspect, TagsSayHalfOrFullWhenTheyCan) {
  const struct {
    const char* text;
    bool fromFileName;
    Packing packing;
    bool topBottom;
  } cases[] = {
      {"Film.HSBS.mkv", true, Packing::kHalf, false},
      {"Film.Half-SBS.mkv", true, Packing::kHalf, false},
      {"Film.FSBS.mkv", true, Packing::kFull, false},
      {"Film.Full-SBS.mkv", true, Packing::kFull, false},
      {"Film.SBS.mkv", true, Packing::kUnknown, false},
      {"Film.H-OU.mkv", true, Packing::kHalf, true},
      {"Film.Full-OU.mkv", true, Packing::kFull, true},
      {"Film.HTAB.mkv", true, Packing::kHalf, true},
      {"Film.TAB.mkv", true, Packing::kUnknown, true},
      {"A Film (2019) Half-SBS", false, Packing::kHalf, false},
      {"Film in 3D F-OU", false, Packing::kFull, true},
  };
  for (const auto& c : cases) {
    // The two parsers differ in how they treat the last dot, so each row says which one reads it.
    const auto tag = c.fromFileName ? TagInFileName(c.text) : TagInText(c.text);
    // Stops the test at a missing tag, since the next lines dereference it.
    ASSERT_TRUE(tag.has_value()) << c.text;
    EXPECT_EQ(tag->packing, c.packing) << c.text;
    EXPECT_EQ(tag->layout.topBottom, c.topBottom) << c.text;
  }
  EXPECT_FALSE(TagInText("A Film (2019)").has_value());
  // In a title the dots are words apart, not an extension.
  EXPECT_TRUE(TagInText("Film.SBS").has_value());
  // What follows the last dot of a file name is its extension, so the tag is not seen here; the
  // file name rows above end in .mkv for that reason.
  EXPECT_FALSE(TagInFileName("Film.SBS").has_value());
}

TEST(HostAspect, AspectOptionTakesWidthToHeight) {
  EXPECT_NEAR(*ParseAspect("16:9"), 16.0 / 9, 1e-12);
  EXPECT_NEAR(*ParseAspect("2.39:1"), 2.39, 1e-12);
  EXPECT_NEAR(*ParseAspect("4:3"), 4.0 / 3, 1e-12);
  // Both sides must be plain positive decimals around a single colon. Exponents, signs, spaces and
  // nan are refused, and so is 1000:1, although it is well formed.
  for (const char* bad : {"", "16", "16:", ":9", "16:0", "0:9", "-16:9", "16:9:1", "a:b", "1e3:1",
                          "1000:1", "16 :9", "nan:1"}) {
    EXPECT_FALSE(ParseAspect(bad).has_value()) << bad;
  }
}

// One side fills the window and the other is centred. For 1920x1080 at 2.4 the height is 1920 /
// 2.4 = 800, leaving (1080 - 800) / 2 = 140 above; at 4:3 the width is 1440, leaving 240 on the
// left.
TEST(HostAspect, PictureIsCentredAtItsLargest) {
  const struct {
    int width, height;
    double aspect;
    int x, y, w, h;
  } cases[] = {
      {1920, 1080, 2.4, 0, 140, 1920, 800},  // bars above and below
      {1280, 1024, 16.0 / 9, 0, 152, 1280, 720},
      {1920, 1080, 4.0 / 3, 240, 0, 1440, 1080},  // bars left and right
      {1920, 1080, 16.0 / 9, 0, 0, 1920, 1080},
      {320, 240, 0, 0, 0, 320, 240},  // unknown: the whole window
      {1, 1, 100, 0, 0, 1, 1},        // never below one pixel
      {0, 0, 2.0, 0, 0, 1, 1},
  };
  for (const auto& c : cases) {
    const auto r = FitRect(c.width, c.height, c.aspect);
    EXPECT_EQ(r.x, c.x) << c.width << "x" << c.height << " " << c.aspect;
    EXPECT_EQ(r.y, c.y) << c.width << "x" << c.height << " " << c.aspect;
    EXPECT_EQ(r.width, c.w) << c.width << "x" << c.height << " " << c.aspect;
    EXPECT_EQ(r.height, c.h) << c.width << "x" << c.height << " " << c.aspect;
  }
}

}  // namespace
