// CFFSubtitleDecoder: FFmpeg's decoder for one subtitle stream, turning its
// packets into the events of a track (subtitle_track.h): text subtitles
// (SubRip, ASS/SSA, WebVTT, MP4's timed text, ...) into ASS dialogue lines,
// picture subtitles (PGS, DVD, DVB) into palette pictures on their canvas.
//
// Threading: no lock of its own; its owner (CSubtitles) holds its tracksLock
// around every call.
#pragma once

#include <cstdint>

#include "decode/ffmpeg.h"
#include "subtitle/subtitle_track.h"

namespace velmora {

class CFFSubtitleDecoder {
 public:
  // A decoder for a stream of these parameters and time base. A picture
  // track whose decoder tells no canvas uses fallbackWidth x fallbackHeight
  // (the movie's picture size). A codec FFmpeg does not decode gives a
  // decoder that decodes nothing (IsOpen false).
  CFFSubtitleDecoder(const AVCodecParameters* parameters, AVRational timeBase,
                     int32_t fallbackWidth, int32_t fallbackHeight);
  ~CFFSubtitleDecoder();
  CFFSubtitleDecoder(const CFFSubtitleDecoder&) = delete;
  CFFSubtitleDecoder& operator=(const CFFSubtitleDecoder&) = delete;

  // The kind of track the stream's codec fills.
  static CSubtitleTrack::Kind KindOf(AVCodecID codec);

  bool IsOpen() const { return context != nullptr; }
  // The styles the decoder gives its text events (the track's header): its
  // own for ASS, SSA and MP4's timed text, the default style for the rest.
  std::string TextStyles() const;
  // Decodes one packet (times in the stream's time base) into the track,
  // its events moved by offsetUs. Broken packets add nothing.
  void Decode(const AVPacket* packet, CSubtitleTrack& track, int64_t offsetUs);
  // Drops what the codec has gathered of an event not yet complete (a seek).
  void Flush();

 private:
  void AddEvent(const AVSubtitle& subtitle, int64_t startUs, int64_t endUs, CSubtitleTrack& track);

  AVCodecContext* context = nullptr;
  AVRational timeBase{0, 1};
  CSubtitleTrack::Kind kind = CSubtitleTrack::Kind::kText;
  int32_t fallbackWidth = 0;
  int32_t fallbackHeight = 0;
};

// A dialogue line as UTF-8: a text that is not valid UTF-8 is taken as
// Windows-1252 (as subtitle files without a byte order mark often are).
std::string SubtitleTextAsUtf8(std::string_view text);

}  // namespace velmora
