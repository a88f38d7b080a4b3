// Where the settings file lives on Windows.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "settings_path.h"

namespace {

TEST(HostSettingsPath, UnderAppData) {
  const wchar_t* saved = _wgetenv(L"APPDATA");
  // Copied before _wputenv_s changes the variable, which may invalidate the pointer.
  const std::wstring savedText = saved ? saved : L"";
  _wputenv_s(L"APPDATA", L"C:\\Users\\viewer\\AppData\\Roaming");
  EXPECT_EQ(velmora::play::SettingsPath().wstring(),
            L"C:\\Users\\viewer\\AppData\\Roaming\\velmora\\velmora-play.conf");
  // An empty value removes the variable.
  _wputenv_s(L"APPDATA", L"");
  EXPECT_TRUE(velmora::play::SettingsPath().empty());
  // If APPDATA was missing at the start, the empty savedText removes it again.
  _wputenv_s(L"APPDATA", savedText.c_str());
}

}  // namespace
