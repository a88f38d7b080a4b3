/*
 * Runs the probe and then the library's open on a worker thread, and publishes the plain result
 * members through the release store of done, so they are read without a lock.
 */
#include "opener.h"

namespace velmora::play {

MovieOpener::~MovieOpener() { Finish(); }

void MovieOpener::Start(VelmoraHandle handle, std::string movie, std::u16string movie16) {
  // The last run must be joined first: assigning to a joinable std::thread terminates the program,
  // and the resets below would race with that run.
  Finish();
  cancel = false;
  inLibrary = false;
  done = false;
  opened = false;
  reason.clear();
  thread = std::thread(&MovieOpener::Run, this, handle, std::move(movie), std::move(movie16));
}

void MovieOpener::Finish() {
  if (thread.joinable()) thread.join();
}

void MovieOpener::Run(VelmoraHandle handle, std::string movie, std::u16string movie16) {
  probe = ProbeMovie(movie, cancel);
  if (!probe.opened) {
    reason = probe.reason;
  } else if (!cancel) {
    inLibrary = true;
    VelmoraPlayerOpen(handle, reinterpret_cast<const VelmoraChar*>(movie16.c_str()));
    opened = VelmoraPlayerIsOpened(handle) != 0;
    if (!opened) reason = "not a movie that can be played";
  } else {
    reason = "cancelled";
  }
  done.store(true, std::memory_order_release);
}

}  // namespace velmora::play
