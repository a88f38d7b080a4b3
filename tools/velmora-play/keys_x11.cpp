// The demo host's keys on X11: key symbols (XK_...).
#include <X11/keysym.h>

#include "controls.h"

namespace velmora::play {

Action ActionForKey(unsigned long keysym) {
  switch (keysym) {
    case XK_space:
      return Action::kTogglePlay;
    case XK_Left:
      return Action::kSeekBack5;
    case XK_Right:
      return Action::kSeekForward5;
    case XK_Down:
      return Action::kSeekBack30;
    case XK_Up:
      return Action::kSeekForward30;
    case XK_Home:
      return Action::kStop;
    case XK_s:
    case XK_S:
      return Action::kSwapEyes;
    case XK_v:
    case XK_V:
      return Action::kToggleLayout;
    case XK_1:
    case XK_KP_1:
      return Action::kBothEyes;
    case XK_2:
    case XK_KP_2:
      return Action::kLeftEye;
    case XK_3:
    case XK_KP_3:
      return Action::kRightEye;
    case XK_o:
    case XK_O:
      return Action::kNextOutput;
    case XK_m:
    case XK_M:
      return Action::kToggleMute;
    case XK_plus:
    case XK_equal:  // the unshifted '+' key
    case XK_KP_Add:
      return Action::kVolumeUp;
    case XK_minus:
    case XK_KP_Subtract:
      return Action::kVolumeDown;
    case XK_a:
    case XK_A:
      return Action::kNextAudioTrack;
    case XK_f:
    case XK_F:
      return Action::kToggleFullScreen;
    case XK_n:
    case XK_N:
    case XK_Next:  // PageDown
      return Action::kNextMovie;
    case XK_p:
    case XK_P:
    case XK_Prior:  // PageUp
      return Action::kPreviousMovie;
    case XK_w:
    case XK_W:
      return Action::kWriteSettings;
    case XK_q:
    case XK_Q:
    case XK_Escape:
      return Action::kQuit;
    default:
      return Action::kNone;
  }
}

}  // namespace velmora::play
