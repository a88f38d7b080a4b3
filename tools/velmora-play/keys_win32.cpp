// The demo host's keys on Windows: virtual-key codes (VK_...), the same keys
// as on X11.
#include <windows.h>

#include "controls.h"

namespace velmora::play {

Action ActionForKey(unsigned long key) {
  switch (key) {
    case VK_SPACE:
      return Action::kTogglePlay;
    case VK_LEFT:
      return Action::kSeekBack5;
    case VK_RIGHT:
      return Action::kSeekForward5;
    case VK_DOWN:
      return Action::kSeekBack30;
    case VK_UP:
      return Action::kSeekForward30;
    case VK_HOME:
      return Action::kStop;
    case 'S':
      return Action::kSwapEyes;
    case 'V':
      return Action::kToggleLayout;
    case '1':
    case VK_NUMPAD1:
      return Action::kBothEyes;
    case '2':
    case VK_NUMPAD2:
      return Action::kLeftEye;
    case '3':
    case VK_NUMPAD3:
      return Action::kRightEye;
    case 'O':
      return Action::kNextOutput;
    case 'M':
      return Action::kToggleMute;
    case VK_OEM_PLUS:  // the '=' / '+' key
    case VK_ADD:
      return Action::kVolumeUp;
    case VK_OEM_MINUS:
    case VK_SUBTRACT:
      return Action::kVolumeDown;
    case 'A':
      return Action::kNextAudioTrack;
    case 'F':
      return Action::kToggleFullScreen;
    case 'N':
    case VK_NEXT:  // PageDown
      return Action::kNextMovie;
    case 'P':
    case VK_PRIOR:  // PageUp
      return Action::kPreviousMovie;
    case 'W':
      return Action::kWriteSettings;
    case 'Q':
    case VK_ESCAPE:
      return Action::kQuit;
    default:
      return Action::kNone;
  }
}

}  // namespace velmora::play
