// Where the demo host keeps its settings file: under $XDG_CONFIG_HOME (or
// ~/.config) on Linux (settings_path_posix.cpp), under %APPDATA% on Windows
// (settings_path_win32.cpp).
#pragma once

#include <filesystem>
#include <string>

namespace velmora::play {

// The settings file's path; empty when the environment names no place for it.
std::filesystem::path SettingsPath();

// How --help names that place.
std::string SettingsPathText();

}  // namespace velmora::play
