// Where the settings file lives on Linux.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "settings_path.h"

namespace {

TEST(HostSettingsPath, XdgConfigHomeThenHome) {
  // Copied into strings, because setenv and unsetenv may invalidate the pointer getenv returned.
  const std::string savedConfig = getenv("XDG_CONFIG_HOME") ? getenv("XDG_CONFIG_HOME") : "";
  const std::string savedHome = getenv("HOME") ? getenv("HOME") : "";
  setenv("XDG_CONFIG_HOME", "/cfg", 1);
  setenv("HOME", "/home/viewer", 1);
  EXPECT_EQ(velmora::play::SettingsPath(), "/cfg/velmora/velmora-play.conf");
  setenv("XDG_CONFIG_HOME", "relative", 1);  // not absolute: ignored
  EXPECT_EQ(velmora::play::SettingsPath(), "/home/viewer/.config/velmora/velmora-play.conf");
  // HOME is still set from above, so this reaches the same fallback with the variable missing
  // instead of relative.
  unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(velmora::play::SettingsPath(), "/home/viewer/.config/velmora/velmora-play.conf");
  unsetenv("HOME");
  EXPECT_TRUE(velmora::play::SettingsPath().empty());
  // Both variables are unset by now, so one that was missing or empty at the start stays unset.
  if (!savedConfig.empty()) setenv("XDG_CONFIG_HOME", savedConfig.c_str(), 1);
  if (!savedHome.empty()) setenv("HOME", savedHome.c_str(), 1);
}

}  // namespace
