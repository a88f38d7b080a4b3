// The shape one eye's picture is shown in, and the place of a picture of that
// shape in a window: the library stretches one eye's half of the frame over
// the whole window it is given, so the demo host gives it a window of the
// eye's display shape, centred in a black one. Pure functions, callable from
// any thread.
#pragma once

#include <optional>
#include <string>

#include "layout.h"

namespace velmora::play {

// A movie's stored frame: its size in pixels and the shape of one pixel
// (libavformat's sample_aspect_ratio; 0 when unknown, taken as square).
struct FrameShape {
  int width = 0;
  int height = 0;
  int pixelNum = 0;
  int pixelDen = 0;
};

// The frame's display aspect (width / height with the pixel shape applied);
// 0 when the size is unknown.
double FrameAspect(const FrameShape& frame);

// A frame whose whole display aspect is at least this, side by side, holds
// two full views; at most kFullTopBottomAspect, stacked, likewise.
inline constexpr double kFullSideBySideAspect = 2.5;
inline constexpr double kFullTopBottomAspect = 1.0;

enum class AspectSource { kCommandLine, kFileName, kTitle, kFrame, kUnknown };

struct EyeAspect {
  double aspect = 0;  // width / height of one eye's picture; 0: unknown, fill the window
  Packing packing = Packing::kUnknown;  // the packing used (not for the command line)
  AspectSource source = AspectSource::kUnknown;
};

// One eye's display aspect. `given` (--aspect) wins; otherwise a half view
// shows at the frame's own aspect, a full one at half of it side by side and
// at twice it top/bottom. Half or full comes from the file name's tag, then
// the title's, when that tag says it and names the layout in use; otherwise
// from the frame (kFullSideBySideAspect, kFullTopBottomAspect).
EyeAspect ChooseEyeAspect(std::optional<double> given, const FrameShape& frame, bool topBottom,
                          const std::optional<LayoutTag>& nameTag,
                          const std::optional<LayoutTag>& titleTag);

// The shape of the whole picture, shown unsplit in the output 2d: `given`
// (--aspect) wins, else the frame's display aspect (packing unknown).
EyeAspect WholePictureAspect(std::optional<double> given, const FrameShape& frame);

// "aspect 2.40 from the frame: half side-by-side, 1920x800 pixels 1:1" (or
// "...: the whole picture, ..."), the line --verbose prints.
std::string DescribeAspect(const EyeAspect& aspect, const FrameShape& frame, bool topBottom);

// "W:H" with positive decimal numbers (16:9, 2.39:1); nothing otherwise.
std::optional<double> ParseAspect(const std::string& text);

struct Rect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// The largest rectangle of `aspect` centred in an area of `width` x
// `height` (at least 1x1); the whole area when `aspect` is 0.
Rect FitRect(int width, int height, double aspect);

}  // namespace velmora::play
