/*
 * Makes test media on demand by running a shell command once per file name, and hands back the
 * path of the cached or committed file.
 */
#include "media/make_media.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace velmora::test {

std::string MakeMedia(const std::string& name, const std::string& ffmpegArgs) {
  return MakeMediaWith(name, "ffmpeg -nostdin -hide_banner -loglevel error -y " + ffmpegArgs);
}

std::string MakeMediaWith(const std::string& name, const std::string& maker) {
  namespace fs = std::filesystem;
  const fs::path dir = VELMORA_TEST_MEDIA_DIR;
  const fs::path path = dir / name;
  // The name alone decides a hit, so changed maker arguments take effect only under a new name or
  // once the old file is deleted.
  if (fs::exists(path)) return path.string();
  fs::create_directories(dir);

  // Made under a private name, then renamed into place: concurrent makers
  // never see a half-written file.
  const fs::path temp = dir / (".tmp-" + std::to_string(getpid()) + "-" + path.filename().string());
  // The temporary name ends in the fixture's own, so ffmpeg still picks the format from its
  // extension.
  const std::string command = maker + " '" + temp.string() + "' </dev/null";
  if (std::system(command.c_str()) != 0 || !fs::exists(temp)) {
    ADD_FAILURE() << "fixture not made: " << command;
    return {};
  }
  // Both paths share one folder, so the rename stays within a filesystem and replaces a rival's
  // finished copy in one step.
  fs::rename(temp, path);
  return path.string();
}

std::string CommittedMedia(const std::string& name) {
  return std::string(VELMORA_SOURCE_DIR) + "/tests/media/" + name;
}

}  // namespace velmora::test
