// The settings file's access where the platforms differ: reading only a
// regular file, and whether the user may write it. POSIX calls on Linux
// (settings_file_posix.cpp), the file's attributes on Windows
// (settings_file_win32.cpp). Callable from any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace velmora::play {

enum class FileRead {
  kRead,        // `text` holds the file's bytes
  kMissing,     // nothing at the path
  kNotRegular,  // a folder, a FIFO, a device: not opened for reading
  kFailed,      // a regular file that could not be read; `text` says why
};

// Reads the regular file at `path` whole. Anything else is left alone
// without blocking: a FIFO is never waited on for a writer.
FileRead ReadRegularFile(const std::filesystem::path& path, std::string& text);

// Why the user may not write the existing file at `path`, in a few words
// ("it is read-only"); nothing when they may, or when there is no file.
// A file whose mode or attributes deny the user writing counts as read-only
// even where the system would let its user write it anyway (root).
std::optional<std::string> WriteRefusal(const std::filesystem::path& path);

}  // namespace velmora::play
