// The text the demo host shows of the movie it plays: the window title and the
// status line --verbose prints.
#pragma once

#include <cstdint>
#include <string>

namespace velmora::play {

// Milliseconds as m:ss.t, or h:mm:ss.t from an hour on; negative times as 0.
std::string FormatClock(int64_t ms);

// What the title shows, as the player reads it from the control object.
struct TitleState {
  std::string movieName;
  bool opening = false;  // the library is still opening the movie
  int64_t positionMs = 0;
  int64_t durationMs = 0;
  bool playing = false;
  bool endOfFile = false;
  int32_t volumePercent = 100;  // what plays when not muted
  bool muted = false;
  int32_t frequencyHz = 0;
  bool layoutGuessed = false;  // neither the movie, its name nor the command line said
  std::string output;          // the output mode's name, empty in page flip
  std::string fault;           // the latest fault the library told of; empty: none
};

// "end", "playing" or "paused".
const char* PlayState(const TitleState& state);

// "name - 0:01.2 / 0:04.0 - playing - volume 80 - 60 Hz", "muted (volume
// 80)" in place of the volume when muted, the output mode outside page flip
// ("anaglyph"), "layout guessed" added when the layout was guessed, and the
// library's latest fault last ("emitter port ttyUSB0 lost: Input/output
// error"); "opening name …" while the movie opens.
std::string WindowTitle(const TitleState& state);

// "status POSITION DURATION STATE HZ", the line --verbose prints.
std::string StatusLine(const TitleState& state);

}  // namespace velmora::play
