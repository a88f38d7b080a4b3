// The stereo information the demo host reads from a movie before opening it.
#include "movie_stereo.h"

#include <gtest/gtest.h>

#include "media/fixtures.h"
#include "support/scratch_dir.h"

namespace {

using velmora::play::ReadMovieLayout;
using velmora::play::ReadMovieStereo;

TEST(HostMovieStereo, MatroskaStereoModeIsRead) {
  const struct {
    const char* mode;
    bool found;
    bool topBottom;
    bool rightFirst;
  } cases[] = {
      {"top_bottom", true, true, false},  {"bottom_top", true, true, true},
      {"left_right", true, false, false}, {"right_left", true, false, true},
      {"mono", false, false, false},
  };
  for (const auto& c : cases) {
    const std::string movie = velmora::test::GrayWithStereoModeMkv(c.mode);
    const auto layout = ReadMovieLayout(movie);
    ASSERT_EQ(layout.has_value(), c.found) << c.mode;
    if (!layout) continue;
    EXPECT_EQ(layout->topBottom, c.topBottom) << c.mode;
    EXPECT_EQ(layout->rightFirst, c.rightFirst) << c.mode;
  }
}

TEST(HostMovieStereo, NothingWithoutInformationOrAMovie) {
  const std::string plain = velmora::test::GrayMkv();
  EXPECT_FALSE(ReadMovieLayout(plain).has_value());
  // Sound only: no video stream to ask.
  const std::string sound = velmora::test::SoundWithStereoModeMkv();
  EXPECT_FALSE(ReadMovieLayout(sound).has_value());
  EXPECT_FALSE(ReadMovieLayout("/nonexistent/movie.TAB.mkv").has_value());
  EXPECT_FALSE(ReadMovieLayout(velmora::test::ScratchDir()).has_value());
}

// MP4's stereo box (st3d), which FFmpeg hands over as the stream's stereo 3D
// side data (the box has no right-first order).
TEST(HostMovieStereo, Mp4StereoBoxIsRead) {
  const struct {
    const char* mode;
    bool topBottom;
    bool rightFirst;
  } cases[] = {{"top_bottom", true, false}, {"left_right", false, false}};
  for (const auto& c : cases) {
    const auto layout = ReadMovieLayout(velmora::test::GrayWithStereoBoxMp4(c.mode));
    ASSERT_TRUE(layout.has_value()) << c.mode;
    EXPECT_EQ(layout->topBottom, c.topBottom) << c.mode;
    EXPECT_EQ(layout->rightFirst, c.rightFirst) << c.mode;
  }
}

// A spatial movie is told by its HEVC parameter sets (with every FFmpeg)
// and, with 7.1 on, by the MOV and MP4 demuxers' mark of a multilayer
// stream; its pictures have no packed layout.
TEST(HostMovieStereo, SpatialMoviesAreKnown) {
  std::vector<std::string> spatial = {velmora::test::TinySpatialMov()};
  if (velmora::test::FFmpegDecodesBothViews()) {
    for (const char* container : {"mov", "mp4", "mkv"}) {
      spatial.push_back(velmora::test::SpatialMovie(container));
    }
  }
  for (const std::string& movie : spatial) {
    const velmora::play::MovieStereo stereo = ReadMovieStereo(movie);
    EXPECT_TRUE(stereo.spatial) << movie;
    EXPECT_FALSE(stereo.layout.has_value()) << movie;
  }
  for (const std::string& movie :
       {velmora::test::GrayMkv(), velmora::test::GrayWithStereoModeMkv("left_right"),
        velmora::test::H264AacMp4()}) {
    EXPECT_FALSE(ReadMovieStereo(movie).spatial) << movie;
  }
  EXPECT_EQ(velmora::play::ShowsBothViewsOfSpatialMovies(),
            velmora::test::FFmpegDecodesBothViews());
}

}  // namespace
