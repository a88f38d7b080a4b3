// Media fixtures on Windows under Wine: the fixture is made by the Linux
// ffmpeg command-line tool through a POSIX shell (the arguments are written
// for one), which Wine starts like a Windows program. Wine can neither wait
// for a Unix program nor read its exit code, so the shell renames the
// finished fixture into place, or leaves a marker when ffmpeg fails, and the
// test waits for either. The fixture folder is a Unix path; Windows code
// reaches it through drive Z:.
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "media/make_media.h"
// GoogleTest after <windows.h>.
#include <gtest/gtest.h>

namespace velmora::test {
namespace {

// Longest time one fixture may take to make.
constexpr auto kMakeTimeout = std::chrono::minutes(5);

// The Windows path of a Unix path, through Wine's drive Z:.
std::string WindowsPath(const std::string& unixPath) { return "Z:" + unixPath; }

bool StartShell(const std::string& unixScript) {
  std::string command = "Z:\\bin\\sh " + unixScript;
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &process)) {
    return false;
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return true;
}

}  // namespace

std::string MakeMedia(const std::string& name, const std::string& ffmpegArgs) {
  return MakeMediaWith(name, "ffmpeg -nostdin -hide_banner -loglevel error -y " + ffmpegArgs);
}

std::string MakeMediaWith(const std::string& name, const std::string& maker) {
  namespace fs = std::filesystem;
  const std::string dir = VELMORA_TEST_MEDIA_DIR;
  const fs::path path = fs::path(WindowsPath(dir)) / name;
  if (fs::exists(path)) return path.string();
  fs::create_directories(WindowsPath(dir));

  // Made under private names, then renamed into place: concurrent makers
  // never see a half-written file.
  const std::string stem = dir + "/.tmp-" + std::to_string(GetCurrentProcessId()) + "-" + name;
  const std::string command = maker + " '" + stem + "' </dev/null";
  {
    std::ofstream script(WindowsPath(stem + ".sh"));
    script << command << " && mv '" << stem << "' '" << dir << "/" << name << "' || touch '" << stem
           << ".failed'\n";
  }
  bool made = false;
  if (StartShell(stem + ".sh")) {
    const auto deadline = std::chrono::steady_clock::now() + kMakeTimeout;
    while (std::chrono::steady_clock::now() < deadline) {
      if (fs::exists(path)) {
        made = true;
        break;
      }
      if (fs::exists(WindowsPath(stem + ".failed"))) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  std::error_code ec;
  fs::remove(WindowsPath(stem + ".sh"), ec);
  fs::remove(WindowsPath(stem + ".failed"), ec);
  if (!made) {
    ADD_FAILURE() << "fixture not made: " << command;
    return {};
  }
  return path.string();
}

std::string WrittenMedia(const std::string& name, const std::string& content) {
  namespace fs = std::filesystem;
  const std::string dir = VELMORA_TEST_MEDIA_DIR;
  const fs::path path = fs::path(WindowsPath(dir)) / name;
  if (fs::exists(path)) return path.string();
  fs::create_directories(WindowsPath(dir));
  const fs::path temp =
      fs::path(WindowsPath(dir)) / (".tmp-" + std::to_string(GetCurrentProcessId()) + "-" + name);
  {
    std::ofstream out(temp, std::ios::binary);
    out << content;
    if (!out) {
      ADD_FAILURE() << "fixture not written: " << temp.string();
      return {};
    }
  }
  std::error_code ec;
  fs::rename(temp, path, ec);
  if (ec && !fs::exists(path)) {
    ADD_FAILURE() << "fixture not written: " << path.string();
    return {};
  }
  return path.string();
}

std::string MediaDirForMakers() { return VELMORA_TEST_MEDIA_DIR; }

std::string CommittedMedia(const std::string& name) {
  return WindowsPath(std::string(VELMORA_SOURCE_DIR) + "/tests/media/" + name);
}

}  // namespace velmora::test
