// What each flip of the fake display showed of a red/blue stereo movie (the
// left view red, the right one blue), for tests that play such a movie
// through the public functions and check that each eye sees its own view.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>

#include "fakes/fake_display.h"

namespace velmora::test {

// How sure a flip must be of its colour.
struct ViewShares {
  double over = 1.0 / 3;   // of the flip's pixels in its colour, more than
  double otherAtMost = 0;  // of the pixels in the other colour, at most
};

// Records, once Start is called, what each present of `display` showed, up
// to `count` flips: 'R' the red view, 'B' the blue view, 'N' nothing
// (black), '?' anything else. Installs its hook on the display, and removes
// it when it goes: the presents must have ended by then (the player
// disposed).
class ViewFlips {
 public:
  ViewFlips(FakeDisplay& display, size_t count, ViewShares shares = {});
  ~ViewFlips();
  ViewFlips(const ViewFlips&) = delete;
  ViewFlips& operator=(const ViewFlips&) = delete;
  void Start();
  std::string Flips() const;
  bool Full() const;

 private:
  char Shown(const FakeDisplay::Present& present) const;

  FakeDisplay& display;
  const size_t count;
  const ViewShares shares;
  mutable std::mutex mutex;
  std::string flips;
  bool recording = false;
};

}  // namespace velmora::test
