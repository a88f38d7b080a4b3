// The demo host's keys.
#include "controls.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>

namespace {

using velmora::play::Action;

// X11 keysyms differ by case and by Shift, so a key that should work both ways needs two rows, as
// o and O or plus and equal do. XK_Next and XK_Prior are Page Down and Page Up. The last two rows
// stand for keys without a binding, which must give kNone.
TEST(HostControls, KeysMapToTheirActions) {
  const struct {
    unsigned long key;
    Action action;
  } cases[] = {
      {XK_space, Action::kTogglePlay},
      {XK_Left, Action::kSeekBack5},
      {XK_Right, Action::kSeekForward5},
      {XK_Down, Action::kSeekBack30},
      {XK_Up, Action::kSeekForward30},
      {XK_Home, Action::kStop},
      {XK_s, Action::kSwapEyes},
      {XK_v, Action::kToggleLayout},
      {XK_1, Action::kBothEyes},
      {XK_2, Action::kLeftEye},
      {XK_3, Action::kRightEye},
      {XK_o, Action::kNextOutput},
      {XK_O, Action::kNextOutput},
      {XK_m, Action::kToggleMute},
      {XK_plus, Action::kVolumeUp},
      {XK_equal, Action::kVolumeUp},
      {XK_minus, Action::kVolumeDown},
      {XK_a, Action::kNextAudioTrack},
      {XK_f, Action::kToggleFullScreen},
      {XK_n, Action::kNextMovie},
      {XK_Next, Action::kNextMovie},
      {XK_p, Action::kPreviousMovie},
      {XK_Prior, Action::kPreviousMovie},
      {XK_w, Action::kWriteSettings},
      {XK_q, Action::kQuit},
      {XK_Escape, Action::kQuit},
      {XK_x, Action::kNone},
      {XK_Return, Action::kNone},
  };
  for (const auto& c : cases) {
    // Failures print the keysym in hexadecimal, the form used in the X11 headers.
    EXPECT_EQ(velmora::play::ActionForKey(c.key), c.action) << std::hex << c.key;
  }
}

// Steps are signed milliseconds, negative towards the start of the movie.
TEST(HostControls, SeekStepsAreFiveAndThirtySeconds) {
  EXPECT_EQ(velmora::play::SeekStepMs(Action::kSeekBack5), -5000);
  EXPECT_EQ(velmora::play::SeekStepMs(Action::kSeekForward5), 5000);
  EXPECT_EQ(velmora::play::SeekStepMs(Action::kSeekBack30), -30000);
  EXPECT_EQ(velmora::play::SeekStepMs(Action::kSeekForward30), 30000);
  // An action that is not a seek, such as kStop, has a step of 0.
  EXPECT_EQ(velmora::play::SeekStepMs(Action::kStop), 0);
}

}  // namespace
