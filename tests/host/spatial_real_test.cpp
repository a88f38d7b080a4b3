// velmora-play with spatial movies (two views in the two layers of one
// MV-HEVC stream): where its FFmpeg decodes both views it knows the movie
// and shows it side by side itself, each eye its own view; where it does not
// it plays the base view and says once that this build shows one eye.
#include <algorithm>
#include <filesystem>
#include <sstream>

#include "host/host_session.h"

namespace velmora::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kSpatialLine = "spatial movie: its two views are shown side by side";
constexpr const char* kOneEye = "is a spatial movie: this build shows one eye of it";

// Some capture shows `wanted` (the eye's field of colour), none the other
// colour.
void ExpectOnly(const std::vector<ColorShares>& samples, bool red) {
  ASSERT_FALSE(samples.empty());
  std::ostringstream seen;
  for (const ColorShares& s : samples) seen << " " << int(s.red * 100) << "/" << int(s.blue * 100);
  EXPECT_TRUE(std::any_of(samples.begin(), samples.end(),
                          [&](const ColorShares& s) { return (red ? s.red : s.blue) > 0.3; }))
      << "red/blue:" << seen.str();
  EXPECT_TRUE(std::all_of(samples.begin(), samples.end(),
                          [&](const ColorShares& s) { return (red ? s.blue : s.red) < 0.01; }))
      << "red/blue:" << seen.str();
}

using HostSpatial = HostProgramTest;

TEST_F(HostSpatial, ShownSideBySideEachEyeItsOwnView) {
  if (!FFmpegDecodesBothViews()) GTEST_SKIP() << "this FFmpeg decodes the base view only";
  const std::string movie = LongSpatialMp4();
  ASSERT_FALSE(movie.empty());
  HostSession session({"--eye", "left", movie});
  ASSERT_TRUE(session.Ready()) << session.play.Errors();
  EXPECT_TRUE(session.play.WaitForLine(kSpatialLine, Millis(10000)).has_value())
      << session.play.Output();
  EXPECT_TRUE(
      session.play.WaitForLine("layout side-by-side left-first from the movie", Millis(10000))
          .has_value())
      << session.play.Output();
  ASSERT_TRUE(session.WaitForPosition(400));
  ExpectOnly(session.SampleColors(12), true);
  ASSERT_TRUE(session.Press(XK_3, "right eye only"));
  std::this_thread::sleep_for(Millis(150));
  ExpectOnly(session.SampleColors(12), false);
  ASSERT_TRUE(session.Press(XK_s, "eyes swapped"));
  std::this_thread::sleep_for(Millis(150));
  ExpectOnly(session.SampleColors(12), true);
  EXPECT_EQ(session.Quit(), 0);
  EXPECT_EQ(session.play.Errors().find(kOneEye), std::string::npos) << session.play.Errors();
}

// Two spatial movies in a row (the committed small clip under two names):
// both views side by side from the movie, or the base view in the layout
// the name or the guess gives and one word about it for the whole run.
TEST_F(HostSpatial, WhatThisBuildShowsIsSaidOnce) {
  const fs::path dir = fs::path(ScratchDir()) / "spatial";
  fs::create_directories(dir);
  std::vector<std::string> args;
  for (const char* name : {"first.mov", "second.mov"}) {
    const fs::path link = dir / name;
    std::error_code ec;
    fs::remove(link, ec);
    fs::create_symlink(TinySpatialMov(), link);
    args.push_back(link.string());
  }
  HostSession session(args);
  ASSERT_TRUE(session.Ready()) << session.play.Errors();
  const bool both = FFmpegDecodesBothViews();
  for (int movie = 0; movie < 2; ++movie) {
    SCOPED_TRACE(movie);
    const auto line = session.play.WaitForLine("layout ", Millis(10000));
    ASSERT_TRUE(line.has_value()) << session.play.Output();
    EXPECT_EQ(*line, both ? "layout side-by-side left-first from the movie"
                          : "layout side-by-side left-first from a guess");
  }
  EXPECT_EQ(session.play.WaitForExit(Millis(20000)), 0) << session.play.Errors();
  const std::string errors = session.play.Errors();
  const size_t told = errors.find(kOneEye);
  if (both) {
    EXPECT_EQ(told, std::string::npos) << errors;
    EXPECT_NE(session.play.Output().find(kSpatialLine), std::string::npos);
    return;
  }
  ASSERT_NE(told, std::string::npos) << errors;
  EXPECT_EQ(errors.find(kOneEye, told + 1), std::string::npos) << "said twice: " << errors;
  EXPECT_NE(errors.find("velmora-play: 'first.mov' is a spatial movie"), std::string::npos);
  EXPECT_NE(errors.find("scripts/play --bundled-ffmpeg"), std::string::npos) << errors;
}

}  // namespace
}  // namespace velmora::test
