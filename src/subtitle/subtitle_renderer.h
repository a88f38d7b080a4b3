// CSubtitleRenderer: draws subtitles for a time and a target
// (subtitle_image.h): the events of a text track through libass, laid out
// for the target's size and the shape its pixels are shown in, so that a
// squeezed view's text reads at its normal shape once the display stretches
// the view; picture events scaled from their canvas onto the target.
// It knows nothing of windows or eyes beyond the target it is given.
//
// Fonts: the system's (fontconfig on Linux, DirectWrite on Windows), the
// fonts the movie carries (CSubtitles hands them to the libass library),
// and the build's bundled font (subtitle_font.h), where there is one, for
// every family the system does not have.
//
// Threading: no lock of its own; its owner (CSubtitles) holds its tracksLock
// around every call.
#pragma once

#include <cstdint>

#include "subtitle/subtitle_image.h"
#include "subtitle/subtitle_track.h"

struct ass_library;
struct ass_renderer;

namespace velmora {

class CSubtitleRenderer {
 public:
  // Sets up libass's fonts (reading the system's font list: tens of
  // milliseconds, longer the first time on a machine).
  explicit CSubtitleRenderer(ass_library* library);
  ~CSubtitleRenderer();
  CSubtitleRenderer(const CSubtitleRenderer&) = delete;
  CSubtitleRenderer& operator=(const CSubtitleRenderer&) = delete;

  // The text track's events shown at timeUs, drawn for target into *image;
  // false, leaving *image alone, when that is what the last call drew (the
  // same track, events and target, and nothing moved in libass's picture).
  bool DrawText(const CSubtitleTrack& track, int64_t timeUs, const SubtitleTarget& target,
                SubtitleImage* image);
  // Forgets what was drawn last: the next DrawText draws anew.
  void Forget() { lastTrack = nullptr; }

  // A picture event scaled from its canvas over a target of width x height.
  static SubtitleImage DrawPicture(const PictureEvent& event, int32_t width, int32_t height);

 private:
  void Configure(const SubtitleTarget& target);

  ass_renderer* renderer = nullptr;
  SubtitleTarget configured;
  const CSubtitleTrack* lastTrack = nullptr;
  uint64_t lastChanges = 0;
  SubtitleTarget lastTarget;
};

}  // namespace velmora
