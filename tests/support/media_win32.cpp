// Media fixtures on Windows under Wine: the fixture is made by the Linux
// ffmpeg command-line tool, which Wine starts like a Windows program. The
// fixture folder is a Unix path; Windows code reaches it through drive Z:.
// Wine reports no exit code of a Unix program, so success is the fixture
// file being there.
#include <windows.h>

#include <filesystem>
#include <string>

#include "support/media.h"
// GoogleTest after <windows.h>, which it needs no changes for.
#include <gtest/gtest.h>

namespace velmora::test {
namespace {

// The Windows path of a Unix path, through Wine's drive Z:.
std::string WindowsPath(const std::string& unixPath) { return "Z:" + unixPath; }

bool RunFfmpeg(const std::string& arguments) {
  std::string command =
      "Z:\\usr\\bin\\ffmpeg -nostdin -hide_banner -loglevel error -y " + arguments;
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &process)) {
    return false;
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return true;
}

}  // namespace

std::string MakeMedia(const std::string& name, const std::string& ffmpegArgs) {
  namespace fs = std::filesystem;
  const std::string unixDir = VELMORA_TEST_MEDIA_DIR;
  const fs::path path = fs::path(WindowsPath(unixDir)) / name;
  if (fs::exists(path)) return path.string();
  fs::create_directories(WindowsPath(unixDir));

  // Made under a private name, then renamed into place: concurrent makers
  // never see a half-written file.
  const std::string temp = ".tmp-" + std::to_string(GetCurrentProcessId()) + "-" + name;
  const std::string command = ffmpegArgs + " \"" + unixDir + "/" + temp + "\"";
  const fs::path tempPath = fs::path(WindowsPath(unixDir)) / temp;
  if (!RunFfmpeg(command) || !fs::exists(tempPath) || fs::file_size(tempPath) == 0) {
    ADD_FAILURE() << "fixture not made: ffmpeg " << command;
    return {};
  }
  std::error_code ec;
  fs::rename(tempPath, path, ec);
  if (ec && !fs::exists(path)) {
    ADD_FAILURE() << "fixture not moved into place: " << path.string();
    return {};
  }
  return path.string();
}

std::string ScratchDir() {
  namespace fs = std::filesystem;
  static const std::string dir = [] {
    const fs::path p =
        fs::temp_directory_path() / ("velmora-test-" + std::to_string(GetCurrentProcessId()));
    fs::create_directories(p);
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(
          fs::temp_directory_path() / ("velmora-test-" + std::to_string(GetCurrentProcessId())),
          ec);
    });
    return p.string();
  }();
  return dir;
}

}  // namespace velmora::test
