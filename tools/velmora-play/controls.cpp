/*
 * Holds the wording of the key list and turns seek actions into signed time steps. The two are not
 * linked: the "5 s" and "30 s" in the texts are typed by hand, so a changed step or key binding
 * needs its row edited too.
 */
#include "controls.h"

namespace velmora::play {

const KeyHelp kKeyHelp[] = {
    {"space", "play / pause"},
    {"Left / Right", "seek 5 s back / forward"},
    {"Down / Up", "seek 30 s back / forward"},
    {"Home", "stop (pause at the start)"},
    {"s", "swap the eyes"},
    {"v", "side-by-side / top-bottom"},
    {"1 / 2 / 3", "both eyes / left eye only / right eye only"},
    {"o", "next output mode (below)"},
    {"m", "mute / unmute"},
    {"- / +", "volume down / up by 10"},
    {"a", "next audio track"},
    {"j", "next subtitle track (none after the last)"},
    {"[ / ]", "subtitles further back / nearer (depth by 5)"},
    {"f, double click", "full screen / window"},
    {"n, PageDown / p, PageUp", "next / previous movie"},
    {"w", "write the settings file"},
    {"q, Escape", "quit"},
};
// Counted here because the header declares the array without a size, so sizeof works only beside
// the initializer.
const size_t kKeyHelpCount = sizeof kKeyHelp / sizeof kKeyHelp[0];

int64_t SeekStepMs(Action action) {
  switch (action) {
    case Action::kSeekBack5:
      return -5000;
    case Action::kSeekForward5:
      return 5000;
    case Action::kSeekBack30:
      return -30000;
    case Action::kSeekForward30:
      return 30000;
    // Zero also marks an action that is no seek.
    default:
      return 0;
  }
}

}  // namespace velmora::play
