// MovieOpener: opens one movie on a thread of its own, so that the window
// keeps answering while a network input takes its time: first the library's
// VelmoraPlayerOpen on the control object (which cannot be cancelled), whose
// last error says why a movie does not open, then, for a movie that opened,
// the host's own look at its layout and frame (ProbeMovie, which can).
//
// Threads
//   Start, Cancel, Done, InLibrary, Finish, the results: the window's thread.
//   The opening thread runs VelmoraPlayerOpen and ProbeMovie, then sets done;
//   it writes the results before that and nothing after.
//   While it runs, the window's thread makes no player call on the handle
//   other than the stereo and sound calls, which do not wait for the open,
//   and VelmoraGetLastError, which waits for nothing.
#pragma once

#include <velmora/velmora.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "movie_probe.h"

namespace velmora::play {

class MovieOpener {
 public:
  MovieOpener() = default;
  ~MovieOpener();  // Finish
  MovieOpener(const MovieOpener&) = delete;
  MovieOpener& operator=(const MovieOpener&) = delete;

  // Starts opening `movie` (UTF-8, and the same as UTF-16 for the library)
  // on `handle`.
  void Start(VelmoraHandle handle, std::string movie, std::u16string movie16);
  // Asks the opening to stop: the look at the movie, should it wait, ends
  // within a tenth of a second; the library's open, once begun, runs to its
  // end.
  void Cancel() { cancel = true; }
  bool Done() const { return done.load(std::memory_order_acquire); }
  // The library's open has begun and not ended.
  bool InLibrary() const { return inLibrary.load() && !Done(); }
  // Waits for the thread (at once once Done).
  void Finish();

  // Once Done: whether the library opened the movie with something to play,
  // and what the look at it found (nothing, when it did not open or the
  // look failed).
  const ProbeResult& Probe() const { return probe; }
  bool Opened() const { return opened; }
  // Once Done and not Opened: why, in the library's own words.
  const std::string& Reason() const { return reason; }

 private:
  void Run(VelmoraHandle handle, std::string movie, std::u16string movie16);

  std::thread thread;
  std::atomic<bool> cancel{false};
  std::atomic<bool> inLibrary{false};
  std::atomic<bool> done{false};
  ProbeResult probe;
  bool opened = false;
  std::string reason;
};

}  // namespace velmora::play
