// The demo host's settings file: what it reads, what it reports, what the
// command line overrides and what it writes back.
#include "settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

namespace {

using velmora::play::EyeMode;
using velmora::play::ParseOptions;
using velmora::play::ParseSettings;
using velmora::play::Settings;

TEST(HostSettings, EveryKeyIsRead) {
  const auto read = ParseSettings(
      "# glasses of the living room\n"
      "port = ttyUSB1\n"
      "  time-offset=40  \n"
      "transparent = 55\r\n"
      "\n"
      "swap = yes\n"
      "eye = right\n"
      "volume = 70\n"
      "fullscreen = yes\n");
  EXPECT_TRUE(read.problems.empty()) << testing::PrintToString(read.problems);
  const Settings& s = read.settings;
  EXPECT_EQ(s.port, "ttyUSB1");
  EXPECT_EQ(s.timeOffset, 40);
  EXPECT_EQ(s.transparentPercent, 55);
  EXPECT_EQ(s.swapEyes, true);
  EXPECT_EQ(s.eyeMode, EyeMode::kRight);
  EXPECT_EQ(s.volumePercent, 70);
  EXPECT_EQ(s.fullScreen, true);
}

TEST(HostSettings, MalformedLinesAreReportedWithTheirNumberAndSkipped) {
  const auto read = ParseSettings(
      "eye = left\n"
      "just words\n"
      "volume = 101\n"
      "colour = blue\n"
      "time-offset = 256\n"
      "transparent = -1\n"
      "swap = perhaps\n"
      "port =\n"
      "fullscreen = 1\n"
      "eye = middle\n"
      "port = tty\xC3\n");
  const std::vector<std::string> expected = {
      "line 2: not a 'key = value' line",
      "line 3: bad value '101' for 'volume'",
      "line 4: unknown key 'colour'",
      "line 5: bad value '256' for 'time-offset'",
      "line 6: bad value '-1' for 'transparent'",
      "line 7: bad value 'perhaps' for 'swap'",
      "line 8: bad value '' for 'port'",
      "line 10: bad value 'middle' for 'eye'",
      "line 11: bad value 'tty\xC3' for 'port'",
  };
  EXPECT_EQ(read.problems, expected);
  // The good lines still count, and a bad value keeps the earlier good one.
  EXPECT_EQ(read.settings.eyeMode, EyeMode::kLeft);
  EXPECT_EQ(read.settings.fullScreen, true);
  EXPECT_FALSE(read.settings.volumePercent.has_value());
  EXPECT_FALSE(read.settings.port.has_value());
}

TEST(HostSettings, WrittenTextReadsBackTheSame) {
  Settings s;
  s.port = "COM3";
  s.timeOffset = 0;
  s.transparentPercent = 100;
  s.swapEyes = false;
  s.eyeMode = EyeMode::kBoth;
  s.volumePercent = 0;
  s.fullScreen = false;
  const auto read = ParseSettings(velmora::play::FormatSettings(s));
  EXPECT_TRUE(read.problems.empty());
  EXPECT_EQ(read.settings.port, "COM3");
  EXPECT_EQ(read.settings.timeOffset, 0);
  EXPECT_EQ(read.settings.transparentPercent, 100);
  EXPECT_EQ(read.settings.swapEyes, false);
  EXPECT_EQ(read.settings.eyeMode, EyeMode::kBoth);
  EXPECT_EQ(read.settings.volumePercent, 0);
  EXPECT_EQ(read.settings.fullScreen, false);
  // Nothing set, nothing written but the heading.
  const std::string empty = velmora::play::FormatSettings({});
  EXPECT_EQ(empty[0], '#');
  EXPECT_EQ(std::count(empty.begin(), empty.end(), '\n'), 1) << empty;
}

TEST(HostSettings, WritingBackKeepsTheRestOfTheFileInPlace) {
  const std::string before =
      "# glasses of the living room\n"
      "\n"
      "port = ttyUSB1\n"
      "colour = blue\n"
      "  volume=40  \r\n"
      "just words\n"
      "# eye = left\n"
      "eye = left\n"
      "eye = right\n"
      "fullscreen = no";
  Settings s;
  s.port = "ttyUSB1";
  s.volumePercent = 70;
  s.eyeMode = EyeMode::kBoth;
  s.swapEyes = true;
  s.fullScreen = true;
  EXPECT_EQ(velmora::play::UpdateSettingsText(before, s),
            "# glasses of the living room\n"
            "\n"
            "port = ttyUSB1\n"
            "colour = blue\n"
            "volume = 70\r\n"
            "just words\n"
            "# eye = left\n"
            "eye = both\n"
            "eye = both\n"
            "fullscreen = yes\n"
            "swap = yes\n");
  // Nothing there yet: the heading and the settings.
  EXPECT_EQ(velmora::play::UpdateSettingsText("", s), velmora::play::FormatSettings(s));
  // What is not set stays as it was.
  EXPECT_EQ(velmora::play::UpdateSettingsText("port = COM3\n", Settings{}), "port = COM3\n");
}

TEST(HostSettings, TheCommandLineWinsForItsOwnOptions) {
  Settings s = ParseSettings(
                   "port = ttyUSB1\ntime-offset = 40\ntransparent = 55\nswap = yes\n"
                   "eye = right\nvolume = 70\nfullscreen = yes\n")
                   .settings;
  auto parsed = ParseOptions({"--port", "ttyS0", "--eye=left", "--no-swap", "--windowed"});
  ASSERT_EQ(parsed.error, "");
  velmora::play::ApplySettings(s, parsed.options);
  const auto& o = parsed.options;
  EXPECT_EQ(o.port, "ttyS0");
  EXPECT_EQ(o.eyeMode, EyeMode::kLeft);
  EXPECT_FALSE(o.swapEyes);
  EXPECT_FALSE(o.fullScreen);
  EXPECT_EQ(o.timeOffset, 40);  // from the file
  EXPECT_EQ(o.transparentPercent, 55);
  EXPECT_EQ(o.volumePercent, 70);

  parsed = ParseOptions({"--volume", "10", "--swap", "--fullscreen"});
  s = ParseSettings("volume = 70\nswap = no\nfullscreen = no\n").settings;
  velmora::play::ApplySettings(s, parsed.options);
  EXPECT_EQ(parsed.options.volumePercent, 10);
  EXPECT_TRUE(parsed.options.swapEyes);
  EXPECT_TRUE(parsed.options.fullScreen);
}

TEST(HostSettings, FileIsMadeWithItsDirectoryAndReadBack) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() /
      ("velmora-settings-" + std::to_string(reinterpret_cast<uintptr_t>(&dir)));
  std::filesystem::remove_all(dir);
  const std::filesystem::path path = dir / "velmora" / "velmora-play.conf";

  // No file yet: nothing set, nothing reported.
  auto read = velmora::play::ReadSettingsFile(path);
  EXPECT_TRUE(read.problems.empty());
  EXPECT_FALSE(read.settings.eyeMode.has_value());

  Settings s;
  s.eyeMode = EyeMode::kLeft;
  s.volumePercent = 30;
  std::string error;
  ASSERT_TRUE(velmora::play::WriteSettingsFile(path, s, error)) << error;
  read = velmora::play::ReadSettingsFile(path);
  EXPECT_TRUE(read.problems.empty());
  EXPECT_EQ(read.settings.eyeMode, EyeMode::kLeft);
  EXPECT_EQ(read.settings.volumePercent, 30);

  // Written again in place, through a link to it (where the system makes
  // links): the link stays a link.
  std::ofstream(path, std::ios::app) << "# mine\n";
  const std::filesystem::path link = dir / "link.conf";
  std::error_code noLinks;
  std::filesystem::create_symlink(path, link, noLinks);
  s.volumePercent = 90;
  const std::filesystem::path through = noLinks ? path : link;
  ASSERT_TRUE(velmora::play::WriteSettingsFile(through, s, error)) << error;
  EXPECT_EQ(std::filesystem::is_symlink(through), !noLinks);
  read = velmora::play::ReadSettingsFile(through);
  EXPECT_EQ(read.settings.volumePercent, 90);
  {
    std::ifstream written(path);
    const std::string text((std::istreambuf_iterator<char>(written)), {});
    EXPECT_NE(text.find("# mine\n"), std::string::npos) << text;
  }
  std::filesystem::remove(link, noLinks);

  // An empty file is read as no settings.
  std::ofstream(path, std::ios::trunc).flush();
  read = velmora::play::ReadSettingsFile(path);
  EXPECT_TRUE(read.problems.empty());

  // A directory where the file should be cannot be read or written.
  std::filesystem::remove(path);
  std::filesystem::create_directories(path);
  EXPECT_FALSE(velmora::play::ReadSettingsFile(path).problems.empty());
  EXPECT_FALSE(velmora::play::WriteSettingsFile(path, s, error));
  EXPECT_FALSE(velmora::play::WriteSettingsFile({}, s, error));
  std::filesystem::remove_all(dir);
}

}  // namespace
