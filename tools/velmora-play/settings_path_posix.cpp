/*
 * Builds the settings path from environment variables alone, without touching the disk.
 */
#include <cstdlib>

#include "settings_path.h"

namespace velmora::play {

std::filesystem::path SettingsPath() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  std::filesystem::path base;
  // A relative or empty value counts as unset, so the result does not depend on the working
  // directory.
  if (config && config[0] == '/') {
    base = config;
  } else if (const char* home = std::getenv("HOME"); home && home[0] == '/') {
    base = std::filesystem::path(home) / ".config";
  } else {
    return {};
  }
  return base / "velmora" / "velmora-play.conf";
}

std::string SettingsPathText() {
  return "$XDG_CONFIG_HOME/velmora/velmora-play.conf (~/.config when unset)";
}

}  // namespace velmora::play
