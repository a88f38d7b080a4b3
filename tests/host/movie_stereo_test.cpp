// The stereo information the demo host reads from a movie before opening it.
#include "movie_stereo.h"

#include <gtest/gtest.h>

#include "media/fixtures.h"
#include "support/scratch_dir.h"

namespace {

using velmora::play::ReadMovieLayout;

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

// Stereo mode mono has no tag of its own: the stream's stereo 3D side data
// says it.
TEST(HostMovieStereo, MonoMoviesAreToldApart) {
  EXPECT_TRUE(velmora::play::ReadMovieStereo(velmora::test::GrayWithStereoModeMkv("mono")).mono);
  for (const char* mode : {"top_bottom", "left_right"}) {
    EXPECT_FALSE(velmora::play::ReadMovieStereo(velmora::test::GrayWithStereoModeMkv(mode)).mono)
        << mode;
  }
  EXPECT_FALSE(velmora::play::ReadMovieStereo(velmora::test::GrayMkv()).mono);
  EXPECT_FALSE(velmora::play::ReadMovieStereo("/nonexistent/movie.2D.mkv").mono);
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

}  // namespace
