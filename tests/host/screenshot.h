// What the tests measure on a capture of the demo host's window: where the
// picture sits on its black surround, and the capture saved as a PNG file
// in the build tree for a person to look at.
#pragma once

#include <string>

#include "host/window_probe.h"

namespace velmora::test {

// The smallest rectangle holding every pixel that is not black, and the
// share of its pixels that are not black; empty (width 0) for a black capture.
struct PictureBox {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  double filled = 0;
};
PictureBox FindPicture(const Picture& picture);

// Writes `picture` to <build>/host-screenshots/<name>.png and returns the
// file's path (empty when it could not be written).
std::string SaveScreenshot(const Picture& picture, const std::string& name);

}  // namespace velmora::test
