// The demo host's keys on X11: key symbols (XK_...).
#include <X11/keysym.h>

#include "controls.h"

namespace velmora::play {

namespace {

// One row per key; several keys may share an action.
constexpr KeyBinding kKeys[] = {
    {XK_space, Action::kTogglePlay},
    {XK_Left, Action::kSeekBack5},
    {XK_Right, Action::kSeekForward5},
    {XK_Down, Action::kSeekBack30},
    {XK_Up, Action::kSeekForward30},
    {XK_Home, Action::kStop},
    {XK_s, Action::kSwapEyes},
    {XK_S, Action::kSwapEyes},
    {XK_v, Action::kToggleLayout},
    {XK_V, Action::kToggleLayout},
    {XK_1, Action::kBothEyes},
    {XK_KP_1, Action::kBothEyes},
    {XK_2, Action::kLeftEye},
    {XK_KP_2, Action::kLeftEye},
    {XK_3, Action::kRightEye},
    {XK_KP_3, Action::kRightEye},
    {XK_o, Action::kNextOutput},
    {XK_O, Action::kNextOutput},
    {XK_m, Action::kToggleMute},
    {XK_M, Action::kToggleMute},
    {XK_plus, Action::kVolumeUp},
    {XK_equal, Action::kVolumeUp},  // the unshifted '+' key
    {XK_KP_Add, Action::kVolumeUp},
    {XK_minus, Action::kVolumeDown},
    {XK_KP_Subtract, Action::kVolumeDown},
    {XK_a, Action::kNextAudioTrack},
    {XK_A, Action::kNextAudioTrack},
    {XK_j, Action::kNextSubtitle},
    {XK_J, Action::kNextSubtitle},
    {XK_bracketleft, Action::kSubtitleDepthDown},
    {XK_bracketright, Action::kSubtitleDepthUp},
    {XK_f, Action::kToggleFullScreen},
    {XK_F, Action::kToggleFullScreen},
    {XK_n, Action::kNextMovie},
    {XK_N, Action::kNextMovie},
    {XK_Next, Action::kNextMovie},  // PageDown
    {XK_p, Action::kPreviousMovie},
    {XK_P, Action::kPreviousMovie},
    {XK_Prior, Action::kPreviousMovie},  // PageUp
    {XK_w, Action::kWriteSettings},
    {XK_W, Action::kWriteSettings},
    {XK_q, Action::kQuit},
    {XK_Q, Action::kQuit},
    {XK_Escape, Action::kQuit},
};

}  // namespace

// Scans the table from the top and returns the first match, so a second row for the same symbol
// would never be reached. Symbols are compared exactly, and X11 gives a letter's two cases
// different symbols: XK_s and XK_S each need a row, or the key would go dead with Shift or Caps
// Lock. Symbols without a row, such as XK_KP_Left or XK_underscore, give kNone. The table's length
// is deduced, so a new row needs no count changed. keys_win32.cpp defines this same function, so a
// build links only one of them.
Action ActionForKey(unsigned long key) { return FindAction(kKeys, key); }

}  // namespace velmora::play
