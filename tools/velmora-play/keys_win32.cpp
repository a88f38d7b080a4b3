// The demo host's keys on Windows: virtual-key codes (VK_...), the same keys
// as on X11.
#include <windows.h>

#include "controls.h"

namespace velmora::play {

namespace {

// One row per key; several keys may share an action.
constexpr KeyBinding kKeys[] = {
    {VK_SPACE, Action::kTogglePlay},
    {VK_LEFT, Action::kSeekBack5},
    {VK_RIGHT, Action::kSeekForward5},
    {VK_DOWN, Action::kSeekBack30},
    {VK_UP, Action::kSeekForward30},
    {VK_HOME, Action::kStop},
    {'S', Action::kSwapEyes},
    {'V', Action::kToggleLayout},
    {'1', Action::kBothEyes},
    {VK_NUMPAD1, Action::kBothEyes},
    {'2', Action::kLeftEye},
    {VK_NUMPAD2, Action::kLeftEye},
    {'3', Action::kRightEye},
    {VK_NUMPAD3, Action::kRightEye},
    {'O', Action::kNextOutput},
    {'M', Action::kToggleMute},
    {VK_OEM_PLUS, Action::kVolumeUp},  // the '=' / '+' key
    {VK_ADD, Action::kVolumeUp},
    {VK_OEM_MINUS, Action::kVolumeDown},
    {VK_SUBTRACT, Action::kVolumeDown},
    {'A', Action::kNextAudioTrack},
    {'J', Action::kNextSubtitle},
    {VK_OEM_4, Action::kSubtitleDepthDown},  // the '[' key
    {VK_OEM_6, Action::kSubtitleDepthUp},    // the ']' key
    {'F', Action::kToggleFullScreen},
    {'N', Action::kNextMovie},
    {VK_NEXT, Action::kNextMovie},  // PageDown
    {'P', Action::kPreviousMovie},
    {VK_PRIOR, Action::kPreviousMovie},  // PageUp
    {'W', Action::kWriteSettings},
    {'Q', Action::kQuit},
    {VK_ESCAPE, Action::kQuit},
};

}  // namespace

Action ActionForKey(unsigned long key) { return FindAction(kKeys, key); }

}  // namespace velmora::play
