/*
 * Resolves the kernel's link to the running executable and returns its parent folder, or an empty
 * path on error.
 */
#include <system_error>

#include "program_dir.h"

namespace velmora::play {

std::filesystem::path ProgramDir() {
  std::error_code error;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return {};
  return program.parent_path();
}

}  // namespace velmora::play
