#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "settings_file.h"

namespace velmora::play {

FileRead ReadRegularFile(const std::filesystem::path& path, std::string& text) {
  text.clear();
  // A look first, so that a FIFO or a device is not even opened (opening a
  // serial device can raise its lines); then the open itself does not wait,
  // and what was opened is checked again.
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return FileRead::kMissing;
    text = std::strerror(errno);
    return FileRead::kFailed;
  }
  if (!S_ISREG(info.st_mode)) return FileRead::kNotRegular;
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    text = std::strerror(errno);
    return FileRead::kFailed;
  }
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    return FileRead::kNotRegular;
  }
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) {
      text.append(buffer, size_t(n));
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      text = std::strerror(errno);
      close(fd);
      return FileRead::kFailed;
    }
  }
  close(fd);
  return FileRead::kRead;
}

std::optional<std::string> WriteRefusal(const std::filesystem::path& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return std::nullopt;
  // The write bit that applies to the user, as the mode says.
  mode_t bit = S_IWOTH;
  if (info.st_uid == geteuid()) {
    bit = S_IWUSR;
  } else if (info.st_gid == getegid() || group_member(info.st_gid)) {
    bit = S_IWGRP;
  }
  if ((info.st_mode & bit) == 0) return "it is read-only";
  if (access(path.c_str(), W_OK) != 0)
    return std::string("it cannot be written: ") + std::strerror(errno);
  return std::nullopt;
}

}  // namespace velmora::play
