/*
 * Gives test suites one window interface over two backends, picked once in the constructor: either
 * `fake` or `window` is set, and every later call branches on which. With the fake, `place` is the
 * record of the window's position, and MoveBy must push it to the display again.
 */
#include "support/display_screen.h"

namespace velmora::test {

DisplayScreen::DisplayScreen(bool fake, const DisplayPlacement& place, uintptr_t fakeWindow,
                             std::chrono::microseconds fakePresentDelay)
    : fakeWindow(fakeWindow), place(place) {
  if (!fake) {
    window = MakeScreenWindow(place.x, place.y, place.width, place.height);
    return;
  }
  this->fake = std::make_unique<FakeDisplay>();
  this->fake->SetPlacement(fakeWindow, place);
  this->fake->SetPresentDelay(fakePresentDelay);
}

void DisplayScreen::Origin(int32_t* x, int32_t* y) {
  if (fake) {
    *x = place.x;
    *y = place.y;
  } else {
    window->ScreenOrigin(x, y);
  }
}

void DisplayScreen::MoveBy(int32_t dx, int32_t dy) {
  if (fake) {
    place.x += dx;
    place.y += dy;
    fake->SetPlacement(fakeWindow, place);
  } else {
    window->MoveBy(dx, dy);
  }
}

// Needs Ready() to be true, as one of the two backends is dereferenced.
std::vector<uint32_t> DisplayScreen::Capture() {
  if (window) return window->Capture();
  FakeDisplay::Picture picture = fake->Screen(fakeWindow);
  if (picture.width != place.width || picture.height != place.height) return {};
  return picture.pixels;
}

}  // namespace velmora::test
