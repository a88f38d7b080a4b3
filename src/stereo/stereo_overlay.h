// Laying a drawn subtitle (subtitle/subtitle_image.h) into a packed BGRA
// picture: once over the whole picture, or a copy into each eye's view,
// moved by that copy's shift and clipped to its view. The picture keeps the
// pixels the copies covered (in its opaque_ref, freed with it), so that the
// subtitle can be taken out again and laid anew (a paused picture whose
// track, depth or layout changed).
//
// Pure functions of the picture they are given: no locks, any thread; the
// caller owns the picture. The control object lays subtitles on the
// engine's video stage thread, as it hands each picture over.
#pragma once

#include <cstdint>

#include "platform/display/display.h"
#include "subtitle/subtitle_image.h"

struct AVFrame;

namespace velmora {

// Where the copies go: each eye's view of the picture, and each copy's move
// to the right (negative: to the left), in pixels.
struct OverlayPlaces {
  DisplayRect left;
  DisplayRect right;
  int32_t leftShift = 0;
  int32_t rightShift = 0;
};

// Lays `image` over the whole picture (image in the picture's coordinates),
// or, unless overWholePicture, a copy into each view of `places` (image in
// a view's coordinates). False when nothing was laid (nothing of it falls
// inside, or the picture is not 32-bit packed).
bool LayOverlay(AVFrame* picture, const SubtitleImage& image, bool overWholePicture,
                const OverlayPlaces& places);

// Puts back the pixels the last LayOverlay covered; false when it covered
// none.
bool TakeOverlayOut(AVFrame* picture);

}  // namespace velmora
