#include "support/scratch_dir.h"

// getpid() comes from <unistd.h> with both the POSIX and the mingw-w64 C
// libraries.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace velmora::test {
namespace {

std::filesystem::path ScratchPath() {
  return std::filesystem::temp_directory_path() / ("velmora-test-" + std::to_string(getpid()));
}

}  // namespace

std::string ScratchDir() {
  static const std::string dir = [] {
    std::filesystem::create_directories(ScratchPath());
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(ScratchPath(), ec);
    });
    return ScratchPath().string();
  }();
  return dir;
}

}  // namespace velmora::test
