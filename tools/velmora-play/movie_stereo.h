// Reads a movie's own stereo information with libavformat, before the
// library opens it. Callable from any thread; each call opens the file anew.
#pragma once

#include <optional>
#include <string>

#include "layout.h"

namespace velmora::play {

// What the first video stream of `url` (UTF-8) says of its views: the
// Matroska stereo mode, which libavformat reports as the stream's
// "stereo_mode" tag. Nothing when the movie cannot be opened, has no video
// or says nothing about its views. Reads the container headers only.
MovieStereo ReadMovieStereo(const std::string& url);

// The layout of ReadMovieStereo.
std::optional<StereoLayout> ReadMovieLayout(const std::string& url);

}  // namespace velmora::play
