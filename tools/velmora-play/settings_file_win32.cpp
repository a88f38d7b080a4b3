#include <fstream>
#include <iterator>
#include <system_error>

#include "settings_file.h"

namespace velmora::play {

// Windows has no FIFOs in the file system; a folder or a device name is
// told apart by its status alone.
FileRead ReadRegularFile(const std::filesystem::path& path, std::string& text) {
  text.clear();
  std::error_code ec;
  const std::filesystem::file_status status = std::filesystem::status(path, ec);
  if (status.type() == std::filesystem::file_type::not_found) return FileRead::kMissing;
  if (ec) {
    text = ec.message();
    return FileRead::kFailed;
  }
  if (status.type() != std::filesystem::file_type::regular) return FileRead::kNotRegular;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    text = "it cannot be opened";
    return FileRead::kFailed;
  }
  text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (in.bad()) {
    text = "it cannot be read";
    return FileRead::kFailed;
  }
  return FileRead::kRead;
}

// The read-only attribute is what std::filesystem gives as the lack of
// every write permission.
std::optional<std::string> WriteRefusal(const std::filesystem::path& path) {
  std::error_code ec;
  const std::filesystem::file_status status = std::filesystem::status(path, ec);
  if (ec || !std::filesystem::exists(status)) return std::nullopt;
  if ((status.permissions() & std::filesystem::perms::owner_write) ==
      std::filesystem::perms::none) {
    return "it is read-only";
  }
  return std::nullopt;
}

}  // namespace velmora::play
