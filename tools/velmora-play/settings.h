// The demo host's settings file: lines of "key = value" with the emitter
// port, time offset, transparent-time percentage, swap, eye mode, output
// mode, volume, full screen, the subtitles' languages and depth. Read at start, below the command
// line; written back on request. Pure functions and plain file access, callable from any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "options.h"

namespace velmora::play {

struct Settings {
  std::optional<std::string> port;
  std::optional<int32_t> timeOffset;
  std::optional<int32_t> transparentPercent;
  std::optional<bool> swapEyes;
  std::optional<EyeMode> eyeMode;
  std::optional<OutputMode> output;
  std::optional<int32_t> volumePercent;
  std::optional<bool> fullScreen;
  std::optional<std::vector<std::string>> subtitleLanguages;
  std::optional<int32_t> subtitleDepth;
};

struct SettingsRead {
  Settings settings;
  // "line N: ..." for each line that was skipped.
  std::vector<std::string> problems;
};

// Parses the file's text. Blank lines and lines starting with '#' are
// skipped; a line without '=', with an unknown key or a bad value is
// reported and skipped. A key given twice keeps its last value.
SettingsRead ParseSettings(const std::string& text);

// The file's text for `settings`, one line per setting that has a value.
std::string FormatSettings(const Settings& settings);

// `text` (a settings file's) with `settings` written into it: each line of a
// key that has a value gets that value in place, keys not in the text yet
// are added at its end, and every other line (comments, blank lines, other
// keys, malformed lines) stays as it is. An empty text gets FormatSettings.
std::string UpdateSettingsText(const std::string& text, const Settings& settings);

// Fills the options that the command line did not give from `settings`.
void ApplySettings(const Settings& settings, Options& options);

// Reads the file at `path`; no settings and no problems when it does not
// exist, a problem when it exists but cannot be read or is not a regular
// file (a FIFO is not waited on).
SettingsRead ReadSettingsFile(const std::filesystem::path& path);

// Writes `settings` into the file at `path` (UpdateSettingsText over what it
// holds), making its directory; the file is replaced whole or not at all,
// keeping its mode. A link is followed to the file it points at, which is
// made when missing. A file the user may not write (read-only) or that is
// not a regular file is left as it is. False with `error` set, one line,
// when it was not written.
bool WriteSettingsFile(const std::filesystem::path& path, const Settings& settings,
                       std::string& error);

}  // namespace velmora::play
