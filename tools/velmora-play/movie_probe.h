// What the demo host reads from a movie itself, with libavformat, once the
// library has opened it: the stereo mode, the title and the frame's shape
// (why a movie does not open is the library's to say: library_error.h).
// Callable from any thread; each call opens the movie anew. The host calls
// it on its opening thread, since a network input can keep it waiting up to
// kProbeNoDataSeconds.
#pragma once

#include <atomic>
#include <optional>
#include <string>

#include "aspect.h"
#include "layout.h"

namespace velmora::play {

// A network input that delivers no data for this long is given up, as the
// library gives it up in VelmoraPlayerOpen; each piece of data starts the
// time again.
inline constexpr int kProbeNoDataSeconds = 10;

struct MovieInfo {
  // How the views sit in the first video stream's pictures, where it says:
  // the Matroska stereo mode (libavformat's "stereo_mode" tag) or the
  // stream's stereo 3D side data (MP4's st3d box); nothing for mono, for a
  // spatial movie or when it says nothing.
  std::optional<StereoLayout> stereoMode;
  // The first video stream holds one view: its stereo mode is mono.
  bool mono = false;
  // A spatial movie: its two views are the two layers of one MV-HEVC
  // stream, known from its HEVC parameter sets, from the multilayer mark
  // FFmpeg 7.1 gives MOV and MP4 streams, or from its stereo metadata (the
  // vexu box).
  bool spatial = false;
  std::string title;  // the container's "title" tag
  FrameShape frame;   // of the first video stream; zero without one
};

struct ProbeResult {
  bool opened = false;  // the headers were read: `info` holds what they say
  MovieInfo info;
};

// Opens `url` (UTF-8: a file or a URL) and reads its headers, also its
// streams when the headers leave the frame size open. `cancel` set from
// another thread ends the wait within a tenth of a second; so does a
// network input that sends nothing for kProbeNoDataSeconds. Either way, or
// when it does not open, `opened` is false.
ProbeResult ProbeMovie(const std::string& url, const std::atomic<bool>& cancel);

// Why the file system plainly refuses the local file `path`, in its own
// words ("No such file or directory", "Is a directory", "Permission
// denied"); nothing when it can be read. Not a look at the movie: whether it
// plays is the library's to say.
std::optional<std::string> LocalFileProblem(const std::string& path);

// Whether `movie` is a URL ("scheme://...") rather than a file.
bool IsUrl(const std::string& movie);

// The FFmpeg this program runs with decodes both layers of a spatial movie
// (7.1 on): the library then shows them side by side, left view first. Else
// it shows the base view alone.
bool ShowsBothViewsOfSpatialMovies();

}  // namespace velmora::play
