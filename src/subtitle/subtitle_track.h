// CSubtitleTrack: the events of one subtitle track, a movie's stream or a
// file beside it. Text tracks keep their events as ASS dialogue lines with
// the track's styles in a libass track, which the subtitle renderer draws;
// picture tracks keep each event's objects as run-length coded palette
// pictures on the event's canvas. Events are kept from the moment they are
// read until the track goes, so that a seek back or a change of track finds
// them again; the same event read twice (after a seek) is kept once. A track
// holds at most kMaxEvents events and kMaxBytes of their data: what comes
// beyond is dropped.
//
// Times are microseconds of the movie's media time (the pictures' timeline).
//
// Threading: no lock of its own; its owner (CSubtitles, subtitles.h) holds
// its tracksLock around every call.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

struct ass_library;
struct ass_track;

namespace velmora {

// One object of a picture subtitle: width x height pixels at (x, y) of the
// event's canvas, as indices into palette (premultiplied pixels, bytes blue,
// green, red, alpha); each row coded as pairs (count 1..255, index).
struct SubtitleBitmap {
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint32_t> palette;
  std::vector<uint8_t> runs;

  // The pixels, row by row (width * height).
  std::vector<uint32_t> Pixels() const;
  // Codes width x height indices (row y at indices + y * stride) over the
  // palette; false for a picture whose indices fall outside it.
  bool Code(const uint8_t* indices, int32_t stride);
};

// A picture subtitle: shown from startUs to endUs (kOpenEnd: until the next
// event); an event without objects clears the one before it.
struct PictureEvent {
  static constexpr int64_t kOpenEnd = std::numeric_limits<int64_t>::max();

  int64_t startUs = 0;
  int64_t endUs = kOpenEnd;
  int32_t canvasWidth = 0;
  int32_t canvasHeight = 0;
  std::vector<SubtitleBitmap> bitmaps;
  uint64_t id = 0;  // set by the track: tells events apart for the renderer's cache
};

class CSubtitleTrack {
 public:
  enum class Kind { kText, kPictures };

  static constexpr size_t kMaxEvents = 250000;
  static constexpr size_t kMaxBytes = size_t(96) << 20;
  // A text event that tells no end shows this long.
  static constexpr int64_t kUnendedTextMs = 5000;

  CSubtitleTrack(Kind kind, ass_library* library);
  ~CSubtitleTrack();
  CSubtitleTrack(const CSubtitleTrack&) = delete;
  CSubtitleTrack& operator=(const CSubtitleTrack&) = delete;

  Kind GetKind() const { return kind; }

  // Text tracks: the ASS header with the track's styles (the [Script Info]
  // and [V4+ Styles] sections), once before the first event; without one
  // the events have the default style (DefaultTextStyles).
  void SetTextStyles(std::string_view header);
  // An event of `dialogue` (an ASS line "ReadOrder,Layer,Style,Name,
  // MarginL,MarginR,MarginV,Effect,Text", as FFmpeg's decoders give them)
  // from startUs for durationUs (negative: unknown). False when it was kept
  // already or does not fit.
  bool AddText(int64_t startUs, int64_t durationUs, std::string_view dialogue);
  // The libass track the renderer draws; null for a picture track (or when
  // libass could not make one).
  ass_track* TextTrack() const { return textTrack; }

  // Picture tracks: false when an event of the same start is kept already
  // (it stays) or the event does not fit.
  bool AddPicture(PictureEvent event);
  // The event shown at `us`, or null.
  const PictureEvent* PictureAt(int64_t us) const;

  size_t EventCount() const { return events; }
  // Counts the changes of the events kept: the renderer draws again when it moves.
  uint64_t Changes() const { return changes; }

  // What text events show in without styles of their own: white with a dark
  // outline, centred at the bottom, a size relative to the picture's height.
  static std::string DefaultTextStyles();

 private:
  bool Fits(size_t bytes) const;

  Kind kind;
  ass_track* textTrack = nullptr;
  bool stylesSet = false;
  std::unordered_set<uint64_t> textSeen;
  std::vector<PictureEvent> pictures;  // by start
  size_t events = 0;
  size_t bytes = 0;
  uint64_t changes = 0;
  uint64_t nextId = 1;
};

}  // namespace velmora
