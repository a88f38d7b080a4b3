// The settings file where only POSIX systems have it so: a FIFO in its
// place, and the file's mode.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>

#include "settings.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

fs::path FreshDir(const std::string& name) {
  const fs::path dir =
      fs::temp_directory_path() / ("velmora-settings-" + name + "-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

mode_t Mode(const fs::path& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// Runs `call` on a thread of its own; should it wait on the FIFO at `fifo`
// for more than five seconds, a writer opens and closes it, which ends the
// wait, and the call counts as having blocked.
template <typename Call>
bool EndsWithoutWaiting(const fs::path& fifo, Call call) {
  std::future<void> done = std::async(std::launch::async, call);
  if (done.wait_for(5s) == std::future_status::ready) return true;
  const int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
  if (writer >= 0) close(writer);
  done.wait();
  return false;
}

// Reading the settings at start-up does not wait for a writer of a FIFO in
// the file's place, and says why it was skipped; writing leaves the FIFO.
TEST(HostSettingsFile, FifoIsNeitherWaitedOnNorReplaced) {
  const fs::path dir = FreshDir("fifo");
  const fs::path fifo = dir / "velmora-play.conf";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);

  velmora::play::SettingsRead read;
  EXPECT_TRUE(EndsWithoutWaiting(fifo, [&] { read = velmora::play::ReadSettingsFile(fifo); }));
  EXPECT_EQ(read.problems, std::vector<std::string>{"not a regular file"});

  velmora::play::Settings s;
  s.volumePercent = 50;
  std::string error;
  bool written = true;
  EXPECT_TRUE(EndsWithoutWaiting(
      fifo, [&] { written = velmora::play::WriteSettingsFile(fifo, s, error); }));
  EXPECT_FALSE(written);
  EXPECT_EQ(error, fifo.string() + " is not a regular file");
  EXPECT_TRUE(fs::is_fifo(fifo));
  fs::remove_all(dir);
}

// The file written over keeps its mode; a new one gets the usual mode.
TEST(HostSettingsFile, ModeIsKept) {
  const fs::path dir = FreshDir("mode");
  const fs::path path = dir / "velmora-play.conf";
  velmora::play::Settings s;
  s.volumePercent = 20;
  std::string error;
  for (const mode_t mode : {0600, 0640, 0660, 0604}) {
    SCOPED_TRACE(mode);
    std::ofstream(path) << "# mine\n";
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
    ASSERT_TRUE(velmora::play::WriteSettingsFile(path, s, error)) << error;
    EXPECT_EQ(Mode(path), mode);
    EXPECT_EQ(velmora::play::ReadSettingsFile(path).settings.volumePercent, 20);
  }
  fs::remove(path);
  const mode_t mask = umask(022);
  ASSERT_TRUE(velmora::play::WriteSettingsFile(path, s, error)) << error;
  EXPECT_EQ(Mode(path), 0644u);
  umask(mask);
  fs::remove_all(dir);
}

}  // namespace
