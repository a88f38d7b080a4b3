#include "media/make_media.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

namespace velmora::test {

std::string MakeMedia(const std::string& name, const std::string& ffmpegArgs) {
  return MakeMediaWith(name, "ffmpeg -nostdin -hide_banner -loglevel error -y " + ffmpegArgs);
}

namespace {

// The fixture `name`, made once: `make` writes it under a private name,
// which is then renamed into place, so that concurrent makers never see a
// half-written file. Empty (and the current test failed) when make fails.
std::string MadeOnce(const std::string& name,
                     const std::function<bool(const std::filesystem::path& temp)>& make) {
  namespace fs = std::filesystem;
  const fs::path dir = VELMORA_TEST_MEDIA_DIR;
  const fs::path path = dir / name;
  if (fs::exists(path)) return path.string();
  fs::create_directories(dir);
  const fs::path temp = dir / (".tmp-" + std::to_string(getpid()) + "-" + path.filename().string());
  if (!make(temp)) return {};
  if (!fs::exists(temp)) {
    ADD_FAILURE() << "fixture not made: " << name;
    return {};
  }
  fs::rename(temp, path);
  return path.string();
}

}  // namespace

std::string MakeMediaWith(const std::string& name, const std::string& maker) {
  return MadeOnce(name, [&](const std::filesystem::path& temp) {
    const std::string command = maker + " '" + temp.string() + "' </dev/null";
    if (std::system(command.c_str()) == 0) return true;
    ADD_FAILURE() << "fixture not made: " << command;
    return false;
  });
}

std::string WrittenMedia(const std::string& name, const std::string& content) {
  return MadeOnce(name, [&](const std::filesystem::path& temp) {
    std::ofstream out(temp, std::ios::binary);
    out << content;
    if (out.flush()) return true;
    ADD_FAILURE() << "fixture not written: " << temp;
    return false;
  });
}

std::string MediaDirForMakers() { return VELMORA_TEST_MEDIA_DIR; }

std::string CommittedMedia(const std::string& name) {
  return std::string(VELMORA_SOURCE_DIR) + "/tests/media/" + name;
}

}  // namespace velmora::test
