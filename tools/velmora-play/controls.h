// What the demo host's keys do, and the text of its window title.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace velmora::play {

enum class Action {
  kNone,
  kTogglePlay,
  kSeekBack5,
  kSeekForward5,
  kSeekBack30,
  kSeekForward30,
  kStop,
  kSwapEyes,
  kToggleLayout,
  kBothEyes,
  kLeftEye,
  kRightEye,
  kNextOutput,
  kToggleMute,
  kVolumeUp,
  kVolumeDown,
  kNextAudioTrack,
  kToggleFullScreen,
  kNextMovie,
  kPreviousMovie,
  kWriteSettings,
  kQuit,
};

// The action of a key of the window system: an X11 key symbol (XK_...,
// keys_x11.cpp) or a Windows virtual-key code (VK_..., keys_win32.cpp); kNone
// for keys without one.
Action ActionForKey(unsigned long key);

// One row of a platform's key table.
struct KeyBinding {
  unsigned long key;
  Action action;
};

// The action of `key` in `table`; kNone when it has none.
template <size_t N>
Action FindAction(const KeyBinding (&table)[N], unsigned long key) {
  for (const KeyBinding& binding : table) {
    if (binding.key == key) return binding.action;
  }
  return Action::kNone;
}

// Seek step of a seek action in milliseconds; 0 for other actions.
int64_t SeekStepMs(Action action);

// Milliseconds as m:ss.t, or h:mm:ss.t from an hour on; negative times as 0.
std::string FormatClock(int64_t ms);

// What each key does, as --help lists it: one line per action that has keys,
// in this order.
struct KeyHelp {
  const char* keys;  // "Left / Right"
  const char* what;  // "seek 5 s back / forward"
};
extern const KeyHelp kKeyHelp[];
extern const size_t kKeyHelpCount;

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
};

// "end", "playing" or "paused".
const char* PlayState(const TitleState& state);

// "name - 0:01.2 / 0:04.0 - playing - volume 80 - 60 Hz", "muted (volume
// 80)" in place of the volume when muted, the output mode outside page flip
// ("anaglyph") and "layout guessed" added when the layout was guessed;
// "opening name …" while the movie opens.
std::string WindowTitle(const TitleState& state);

// "status POSITION DURATION STATE HZ", the line --verbose prints.
std::string StatusLine(const TitleState& state);

}  // namespace velmora::play
