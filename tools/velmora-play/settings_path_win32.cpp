#include <cstdlib>
#include <cwchar>

#include "settings_path.h"

namespace velmora::play {

std::filesystem::path SettingsPath() {
  // The wide environment: the roaming profile's path need not fit the ANSI
  // code page.
  const wchar_t* appData = _wgetenv(L"APPDATA");
  if (!appData || !appData[0]) return {};
  return std::filesystem::path(appData) / L"velmora" / L"velmora-play.conf";
}

std::string SettingsPathText() { return "%APPDATA%\\velmora\\velmora-play.conf"; }

}  // namespace velmora::play
