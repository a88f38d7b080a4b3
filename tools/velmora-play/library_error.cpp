#include "library_error.h"

#include "utf16.h"

namespace velmora::play {

namespace {

// Longer than any message but one naming a path of thousands of
// characters, which is cut.
constexpr int32_t kMessageUnits = 4096;

}  // namespace

LibraryError LastLibraryError(VelmoraHandle handle) {
  VelmoraChar text[kMessageUnits] = {};
  LibraryError error;
  error.code = VelmoraGetLastError(handle, text, kMessageUnits);
  error.message = Utf16ToUtf8(reinterpret_cast<const char16_t*>(text));
  return error;
}

LibraryOpen OpenInLibrary(VelmoraHandle handle, const std::u16string& movie) {
  VelmoraPlayerOpen(handle, reinterpret_cast<const VelmoraChar*>(movie.c_str()));
  const LibraryError error = LastLibraryError(handle);
  LibraryOpen open;
  open.opened =
      VelmoraPlayerIsOpened(handle) != 0 && error.code != VELMORA_ERROR_NO_PLAYABLE_STREAM;
  if (!open.opened) open.reason = error.message;
  return open;
}

}  // namespace velmora::play
