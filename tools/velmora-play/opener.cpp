#include "opener.h"

#include "library_error.h"

namespace velmora::play {

MovieOpener::~MovieOpener() { Finish(); }

void MovieOpener::Start(VelmoraHandle handle, std::string movie, std::u16string movie16) {
  Finish();
  cancel = false;
  inLibrary = false;
  done = false;
  opened = false;
  probe = ProbeResult{};
  reason.clear();
  thread = std::thread(&MovieOpener::Run, this, handle, std::move(movie), std::move(movie16));
}

void MovieOpener::Finish() {
  if (thread.joinable()) thread.join();
}

// The library first: a movie it cannot open costs one open, and its reason
// is the library's. The look at the layout follows for a movie that opened.
void MovieOpener::Run(VelmoraHandle handle, std::string movie, std::u16string movie16) {
  inLibrary = true;
  const LibraryOpen open = OpenInLibrary(handle, movie16);
  inLibrary = false;
  opened = open.opened;
  reason = open.reason;
  if (opened && !cancel) probe = ProbeMovie(movie, cancel);
  done.store(true, std::memory_order_release);
}

}  // namespace velmora::play
