// A display layer that timestamps what the stereo renderer does with it,
// installed through the layer's factory for the life of the object (nothing
// is measured, and nothing costs, when no TimingDisplay exists).
//
// Backends:
//   kPaced  no window: textures are plain memory, and each present returns at
//           the next tick of a fixed refresh clock, as a present that waits
//           for the retrace does
//   kReal   the platform's own backend (SDL on Linux), every call forwarded
//
// For each present it records when the present returned, whether its scene
// drew the movie texture (any texture larger than 1 x 1) and, with flash
// detection on, whether that texture held a white picture when it was last
// uploaded. It also keeps the times of the first and of the latest upload of
// a movie picture.
//
// Threads: the renderer calls the layer from the page-flip thread (and from
// the host's thread when it is made and destroyed); the getters may be called
// from any thread at any time.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace velmora::bench {

class TimingDisplay {
 public:
  enum class Backend { kPaced, kReal };

  struct Present {
    int64_t ns = 0;          // steady clock when Present returned
    bool drewMovie = false;  // the scene stretched the movie texture
    bool flash = false;      // ... and that texture held a white picture
  };

  TimingDisplay(Backend backend, int32_t refreshHz, bool detectFlash);
  ~TimingDisplay();
  TimingDisplay(const TimingDisplay&) = delete;
  TimingDisplay& operator=(const TimingDisplay&) = delete;

  std::vector<Present> Presents() const;
  // Steady clock of the first unlock of a movie texture; 0 before it.
  int64_t FirstMovieUploadNs() const;
  // ... and of the latest one.
  int64_t LastMovieUploadNs() const;

  struct State;

 private:
  std::shared_ptr<State> state;
};

}  // namespace velmora::bench
