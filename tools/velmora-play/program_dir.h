// The folder the running program lies in: from /proc/self/exe on Linux
// (program_dir_posix.cpp), from GetModuleFileNameW on Windows
// (program_dir_win32.cpp). The installed program finds its built-in sample
// from there.
#pragma once

#include <filesystem>

namespace velmora::play {

// The program's folder; empty when the system does not tell.
std::filesystem::path ProgramDir();

}  // namespace velmora::play
