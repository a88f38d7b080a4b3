// The demo host's settings file: what it reads, what it reports, what the
// command line overrides and what it writes back.
#include "settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

using velmora::play::EyeMode;
using velmora::play::ParseOptions;
using velmora::play::ParseSettings;
using velmora::play::Settings;
namespace fs = std::filesystem;

// A folder of the test's own, made empty.
fs::path FreshDir(const std::string& name) {
  const fs::path dir = fs::temp_directory_path() /
                       ("velmora-settings-" + name + "-" + std::to_string(uintptr_t(&name)));
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

std::string Text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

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

// A file the user may not write is refused in one line and left as it was,
// also where the folder would let it be replaced (renamed over) and where
// the user could write it anyway (root).
TEST(HostSettings, ReadOnlyFileIsRefusedAndLeftAsItIs) {
  const fs::path dir = FreshDir("read-only");
  const fs::path path = dir / "velmora-play.conf";
  std::ofstream(path, std::ios::binary) << "volume = 40\n";
  const fs::perms readOnly = fs::status(path).permissions() & ~fs::perms::owner_write &
                             ~fs::perms::group_write & ~fs::perms::others_write;
  fs::permissions(path, readOnly);
  Settings s;
  s.volumePercent = 90;
  std::string error;
  EXPECT_FALSE(velmora::play::WriteSettingsFile(path, s, error));
  EXPECT_EQ(error, "cannot write " + path.string() + ": it is read-only");
  EXPECT_EQ(Text(path), "volume = 40\n");
  EXPECT_EQ(fs::status(path).permissions(), readOnly);
  EXPECT_FALSE(fs::exists(dir / "velmora-play.conf.new"));
  fs::permissions(path, fs::perms::owner_write, fs::perm_options::add);
  fs::remove_all(dir);
}

// A link whose file is not there yet gets it, where the link points (its
// folders made too); the link stays a link.
TEST(HostSettings, LinkToAFileNotThereYetGetsIt) {
  const fs::path dir = FreshDir("dangling");
  const struct {
    const char* name;
    fs::path target;  // as the link holds it
    fs::path file;    // the file it leads to
  } cases[] = {
      {"absolute", dir / "dotfiles" / "play.conf", dir / "dotfiles" / "play.conf"},
      {"relative", fs::path("..") / "kept" / "play.conf", dir / "config" / "kept" / "play.conf"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path link = dir / "config" / c.name / "velmora-play.conf";
    fs::create_directories(link.parent_path());
    std::error_code noLinks;
    fs::create_symlink(c.target, link, noLinks);
    if (noLinks) GTEST_SKIP() << "no symbolic links here: " << noLinks.message();
    Settings s;
    s.volumePercent = 30;
    std::string error;
    ASSERT_TRUE(velmora::play::WriteSettingsFile(link, s, error)) << error;
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link), c.target);
    EXPECT_EQ(velmora::play::ReadSettingsFile(c.file).settings.volumePercent, 30);
    EXPECT_EQ(velmora::play::ReadSettingsFile(link).settings.volumePercent, 30);
  }
  // Links that go round make no file, and say so.
  const fs::path loop = dir / "loop.conf";
  std::error_code ec;
  fs::create_symlink("loop.conf", loop, ec);
  std::string error;
  EXPECT_FALSE(velmora::play::WriteSettingsFile(loop, Settings{}, error));
  EXPECT_EQ(error, "the links from " + loop.string() + " go round");
  fs::remove_all(dir);
}

}  // namespace
