// What the demo host's keys do: the actions, the platform's key tables and
// the key list --help prints.
#pragma once

#include <cstddef>
#include <cstdint>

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
  kNextSubtitle,
  kSubtitleDepthDown,
  kSubtitleDepthUp,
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

// What each key does, as --help lists it: one line per action that has keys,
// in this order.
struct KeyHelp {
  const char* keys;  // "Left / Right"
  const char* what;  // "seek 5 s back / forward"
};
extern const KeyHelp kKeyHelp[];
extern const size_t kKeyHelpCount;

}  // namespace velmora::play
