// What the library says went wrong on a control object (VelmoraGetLastError),
// in UTF-8 for the viewer's lines and its title, and the library's open of a
// movie with its answer. The viewer words no reason of its own: each is the
// library's.
#pragma once

#include <velmora/velmora.h>

#include <cstdint>
#include <string>

namespace velmora::play {

struct LibraryError {
  int32_t code = VELMORA_ERROR_NONE;
  std::string message;  // UTF-8; empty without an error
};

// The handle's last error. Any thread, at any time (it never waits).
LibraryError LastLibraryError(VelmoraHandle handle);

struct LibraryOpen {
  bool opened = false;  // a movie with something to play is open
  std::string reason;   // why not, in the library's words, when not opened
};

// Opens `movie` on `handle` (VelmoraPlayerOpen, which blocks up to the
// network bound). A movie that opens with nothing the library can decode
// counts as not opened, with the library's reason; it stays open on the
// handle until the handle closes it.
LibraryOpen OpenInLibrary(VelmoraHandle handle, const std::u16string& movie);

}  // namespace velmora::play
