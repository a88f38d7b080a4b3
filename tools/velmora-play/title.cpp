/*
 * Turns a snapshot of the playback state into the window title and the status line. Both take
 * their state word from PlayState, so they agree on it; the title formats its times with
 * FormatClock, while the status line carries plain milliseconds.
 */
#include "title.h"

#include <cstdio>

namespace velmora::play {

std::string FormatClock(int64_t ms) {
  if (ms < 0) ms = 0;
  // Each division cuts off rather than rounds, so 59999 ms shows as 0:59.9, and 3661250 ms as
  // 1:01:01.2.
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
  // The end outranks the playing flag: with both set the word is "end".
  return state.endOfFile ? "end" : state.playing ? "playing" : "paused";
}

std::string WindowTitle(const TitleState& state) {
  // While opening, only the name is shown; position, volume and even a fault are left out.
  if (state.opening) return "opening " + state.movieName + " \u2026";
  std::string title = state.movieName + " - " + FormatClock(state.positionMs) + " / " +
                      FormatClock(state.durationMs) + " - " + PlayState(state);
  const std::string volume = "volume " + std::to_string(state.volumePercent);
  title += state.muted ? " - muted (" + volume + ")" : " - " + volume;
  title += " - " + std::to_string(state.frequencyHz) + " Hz";
  if (!state.output.empty()) title += " - " + state.output;
  if (state.layoutGuessed) title += " - layout guessed";
  if (!state.fault.empty()) title += " - " + state.fault;
  return title;
}

std::string StatusLine(const TitleState& state) {
  return "status " + std::to_string(state.positionMs) + " " + std::to_string(state.durationMs) +
         " " + PlayState(state) + " " + std::to_string(state.frequencyHz);
}

}  // namespace velmora::play
