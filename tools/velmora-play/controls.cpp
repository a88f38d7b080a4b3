#include "controls.h"

#include <cstdio>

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
    {"f, double click", "full screen / window"},
    {"n, PageDown / p, PageUp", "next / previous movie"},
    {"w", "write the settings file"},
    {"q, Escape", "quit"},
};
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
  if (state.opening) return "opening " + state.movieName + " \u2026";
  std::string title = state.movieName + " - " + FormatClock(state.positionMs) + " / " +
                      FormatClock(state.durationMs) + " - " + PlayState(state);
  const std::string volume = "volume " + std::to_string(state.volumePercent);
  title += state.muted ? " - muted (" + volume + ")" : " - " + volume;
  title += " - " + std::to_string(state.frequencyHz) + " Hz";
  if (!state.output.empty()) title += " - " + state.output;
  if (state.layoutGuessed) title += " - layout guessed";
  return title;
}

std::string StatusLine(const TitleState& state) {
  return "status " + std::to_string(state.positionMs) + " " + std::to_string(state.durationMs) +
         " " + PlayState(state) + " " + std::to_string(state.frequencyHz);
}

}  // namespace velmora::play
