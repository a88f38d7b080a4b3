/*
 * Works out the width-to-height ratio a picture is shown at, and centres a rectangle of that ratio
 * in a window. A ratio given by the user overrides everything; otherwise it is computed from the
 * frame's size and pixel shape, then adjusted for how two views are packed into it. The result
 * carries its source and packing along, so the description can tell how it came about. An aspect
 * of 0 stands for unknown throughout, and the fitting step answers it with the whole area.
 */
#include "aspect.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace velmora::play {

namespace {

const char* SourceName(AspectSource source) {
  switch (source) {
    case AspectSource::kCommandLine:
      return "the command line";
    case AspectSource::kFileName:
      return "the file name";
    case AspectSource::kTitle:
      return "the movie's title";
    case AspectSource::kFrame:
      return "the frame";
    case AspectSource::kUnknown:
      break;
  }
  return "nothing";
}

// The packing a tag states for the layout in use; unknown when it states
// none or names the other layout.
Packing TagPacking(const std::optional<LayoutTag>& tag, bool topBottom) {
  if (!tag || tag->layout.topBottom != topBottom) return Packing::kUnknown;
  return tag->packing;
}

std::optional<double> PositiveNumber(const std::string& text) {
  // Letting only digits and dots through keeps out what strtod would accept by itself: signs,
  // leading spaces, exponents, hexadecimal, "inf" and "nan".
  if (text.empty() || text.find_first_not_of("0123456789.") != std::string::npos) {
    return std::nullopt;
  }
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  // The end check rejects "1.2.3", where parsing stops at the second dot, and a lone ".", where
  // nothing is converted. A digit string too long for a double becomes infinity and is rejected
  // too.
  if (*end != '\0' || !std::isfinite(value) || value <= 0) return std::nullopt;
  return value;
}

}  // namespace

double FrameAspect(const FrameShape& frame) {
  if (frame.width <= 0 || frame.height <= 0) return 0;
  double pixel = 1;
  // Both terms must be positive, or the pixel counts as square. A 720x576 frame with 16:15 pixels
  // gives 720 * 1.0667 / 576, about 1.33.
  if (frame.pixelNum > 0 && frame.pixelDen > 0) pixel = double(frame.pixelNum) / frame.pixelDen;
  return frame.width * pixel / frame.height;
}

EyeAspect ChooseEyeAspect(std::optional<double> given, const FrameShape& frame, bool topBottom,
                          const std::optional<LayoutTag>& nameTag,
                          const std::optional<LayoutTag>& titleTag) {
  EyeAspect eye;
  if (given) {
    eye.aspect = *given;
    eye.source = AspectSource::kCommandLine;
    return eye;
  }
  const double whole = FrameAspect(frame);
  // Without a usable frame size the tags cannot help either, so the result stays unknown with
  // aspect 0.
  if (whole <= 0) return eye;
  if (const Packing fromName = TagPacking(nameTag, topBottom); fromName != Packing::kUnknown) {
    eye.packing = fromName;
    eye.source = AspectSource::kFileName;
  } else if (const Packing fromTitle = TagPacking(titleTag, topBottom);
             fromTitle != Packing::kUnknown) {
    eye.packing = fromTitle;
    eye.source = AspectSource::kTitle;
  } else {
    // Side by side, 3840x800 is 4.8 and counts as full, while 1920x800 is 2.4 and counts as half.
    // Stacked, 1920x2160 is about 0.89 and counts as full.
    const bool full = topBottom ? whole <= kFullTopBottomAspect : whole >= kFullSideBySideAspect;
    eye.packing = full ? Packing::kFull : Packing::kHalf;
    eye.source = AspectSource::kFrame;
  }
  // A half view was squeezed to fit, so stretching it to the whole frame's shape restores it. Full
  // views divide the frame: 4.8 side by side gives 2.4 for each eye, and 0.89 stacked gives about
  // 1.78.
  eye.aspect = eye.packing == Packing::kHalf ? whole : topBottom ? whole * 2 : whole / 2;
  return eye;
}

// Packing stays kUnknown on both paths, which DescribeAspect words as "the whole picture".
EyeAspect WholePictureAspect(std::optional<double> given, const FrameShape& frame) {
  EyeAspect whole;
  if (given) {
    whole.aspect = *given;
    whole.source = AspectSource::kCommandLine;
  } else if (const double fromFrame = FrameAspect(frame); fromFrame > 0) {
    whole.aspect = fromFrame;
    whole.source = AspectSource::kFrame;
  }
  return whole;
}

std::string DescribeAspect(const EyeAspect& aspect, const FrameShape& frame, bool topBottom) {
  if (aspect.source == AspectSource::kUnknown) {
    return "aspect unknown: the picture fills the window";
  }
  char text[160];
  if (aspect.source == AspectSource::kCommandLine) {
    std::snprintf(text, sizeof text, "aspect %.2f from the command line", aspect.aspect);
    return text;
  }
  // Same rule as in FrameAspect: unless both terms are positive, the line reports the 1:1 that the
  // calculation used.
  const int pixelNum = frame.pixelNum > 0 && frame.pixelDen > 0 ? frame.pixelNum : 1;
  const int pixelDen = frame.pixelNum > 0 && frame.pixelDen > 0 ? frame.pixelDen : 1;
  const std::string shape = aspect.packing == Packing::kUnknown
                                ? "the whole picture"
                                : std::string(aspect.packing == Packing::kHalf ? "half" : "full") +
                                      (topBottom ? " top-bottom" : " side-by-side");
  std::snprintf(text, sizeof text, "aspect %.2f from %s: %s, %dx%d pixels %d:%d", aspect.aspect,
                SourceName(aspect.source), shape.c_str(), frame.width, frame.height, pixelNum,
                pixelDen);
  return text;
}

std::optional<double> ParseAspect(const std::string& text) {
  const size_t colon = text.find(':');
  if (colon == std::string::npos) return std::nullopt;
  const auto w = PositiveNumber(text.substr(0, colon));
  // Splitting at the first colon leaves "2:3" here for "1:2:3", and PositiveNumber refuses it
  // because of the remaining colon.
  const auto h = PositiveNumber(text.substr(colon + 1));
  if (!w || !h) return std::nullopt;
  const double aspect = *w / *h;
  // Anything outside 1:100 to 100:1 is a typing error, not a picture.
  if (aspect < 0.01 || aspect > 100) return std::nullopt;
  return aspect;
}

Rect FitRect(int width, int height, double aspect) {
  // Raising both sides to at least 1 avoids a division by zero below and keeps the clamp bounds in
  // order.
  width = std::max(width, 1);
  height = std::max(height, 1);
  if (aspect <= 0) return {0, 0, width, height};
  Rect r;
  // An area wider than the picture limits it by height, otherwise width is the limit. In
  // 1920x1080, aspect 2.4 gives 1920x800 at y 140, and 4:3 gives 1440x1080 at x 240.
  if (double(width) / height > aspect) {
    r.height = height;
    r.width = std::clamp(int(std::lround(height * aspect)), 1, width);
  } else {
    r.width = width;
    r.height = std::clamp(int(std::lround(width / aspect)), 1, height);
  }
  // Integer division puts an odd spare pixel on the right or at the bottom.
  r.x = (width - r.width) / 2;
  r.y = (height - r.height) / 2;
  return r;
}

}  // namespace velmora::play
