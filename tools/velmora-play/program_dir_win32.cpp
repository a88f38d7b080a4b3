#include <windows.h>

#include <vector>

#include "program_dir.h"

namespace velmora::play {

std::filesystem::path ProgramDir() {
  // Wide: the folder need not fit the ANSI code page. A result that fills
  // the buffer may have been cut, so the buffer grows until it does not.
  std::vector<wchar_t> buffer(MAX_PATH);
  while (buffer.size() <= 32768) {
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), DWORD(buffer.size()));
    if (n == 0) return {};
    if (n < buffer.size())
      return std::filesystem::path(buffer.data(), buffer.data() + n).parent_path();
    buffer.resize(buffer.size() * 2);
  }
  return {};
}

}  // namespace velmora::play
