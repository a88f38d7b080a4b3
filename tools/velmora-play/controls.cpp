#include "controls.h"

#include <X11/keysym.h>

#include <cstdio>

namespace velmora::play {

Action ActionForKey(unsigned long keysym) {
  switch (keysym) {
    case XK_space:
      return Action::kTogglePlay;
    case XK_Left:
      return Action::kSeekBack5;
    case XK_Right:
      return Action::kSeekForward5;
    case XK_Down:
      return Action::kSeekBack30;
    case XK_Up:
      return Action::kSeekForward30;
    case XK_Home:
      return Action::kStop;
    case XK_s:
    case XK_S:
      return Action::kSwapEyes;
    case XK_v:
    case XK_V:
      return Action::kToggleLayout;
    case XK_1:
    case XK_KP_1:
      return Action::kBothEyes;
    case XK_2:
    case XK_KP_2:
      return Action::kLeftEye;
    case XK_3:
    case XK_KP_3:
      return Action::kRightEye;
    case XK_m:
    case XK_M:
      return Action::kToggleMute;
    case XK_plus:
    case XK_equal:  // the unshifted '+' key
    case XK_KP_Add:
      return Action::kVolumeUp;
    case XK_minus:
    case XK_KP_Subtract:
      return Action::kVolumeDown;
    case XK_a:
    case XK_A:
      return Action::kNextAudioTrack;
    case XK_q:
    case XK_Q:
    case XK_Escape:
      return Action::kQuit;
    default:
      return Action::kNone;
  }
}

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
    default:
      return 0;
  }
}

std::string FormatClock(int64_t ms) {
  if (ms < 0) ms = 0;
  const int64_t tenths = ms / 100;
  const int64_t seconds = tenths / 10;
  const int64_t minutes = seconds / 60;
  const int64_t hours = minutes / 60;
  char text[48];
  if (hours > 0) {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld.%lld", static_cast<long long>(hours),
                  static_cast<long long>(minutes % 60), static_cast<long long>(seconds % 60),
                  static_cast<long long>(tenths % 10));
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld.%lld", static_cast<long long>(minutes),
                  static_cast<long long>(seconds % 60), static_cast<long long>(tenths % 10));
  }
  return text;
}

const char* PlayState(const TitleState& state) {
  return state.endOfFile ? "end" : state.playing ? "playing" : "paused";
}

std::string WindowTitle(const TitleState& state) {
  std::string title = state.movieName + " - " + FormatClock(state.positionMs) + " / " +
                      FormatClock(state.durationMs) + " - " + PlayState(state);
  if (state.muted) title += " - muted";
  title += " - " + std::to_string(state.frequencyHz) + " Hz";
  return title;
}

std::string StatusLine(const TitleState& state) {
  return "status " + std::to_string(state.positionMs) + " " + std::to_string(state.durationMs) +
         " " + PlayState(state) + " " + std::to_string(state.frequencyHz);
}

}  // namespace velmora::play
