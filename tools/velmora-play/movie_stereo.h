// Reads a movie's own stereo information with libavformat, before the
// library opens it. Callable from any thread; each call opens the file anew.
#pragma once

#include <optional>
#include <string>

#include "layout.h"

namespace velmora::play {

struct MovieStereo {
  // How the views sit in each picture, where the movie says it.
  std::optional<StereoLayout> layout;
  // A spatial movie: its two views are the two layers of one MV-HEVC stream.
  bool spatial = false;
};

// What the first video stream of `url` (UTF-8) says of its views: the
// Matroska stereo mode (libavformat's "stereo_mode" tag), the stream's
// stereo 3D side data (MP4's st3d box; the spatial movies' vexu box), and
// whether its HEVC parameter sets code a second layer. Nothing when the
// movie cannot be opened, has no video or says nothing about its views.
// Reads the container headers only.
MovieStereo ReadMovieStereo(const std::string& url);

// The layout alone.
std::optional<StereoLayout> ReadMovieLayout(const std::string& url);

// The FFmpeg this program runs with decodes both layers of a spatial movie
// (7.1 on): the library then shows them side by side, left view first. Else
// it shows the base view alone.
bool ShowsBothViewsOfSpatialMovies();

}  // namespace velmora::play
