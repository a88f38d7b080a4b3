// The demo host's keys and window title.
#include "controls.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>

namespace {

using velmora::play::Action;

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
    EXPECT_EQ(velmora::play::ActionForKey(c.key), c.action) << std::hex << c.key;
  }
}

TEST(HostControls, SeekStepsAreFiveAndThirtySeconds) {
  EXPECT_EQ(velmora::play::SeekStepMs(Action::kSeekBack5), -5000);
  EXPECT_EQ(velmora::play::SeekStepMs(Action::kSeekForward5), 5000);
  EXPECT_EQ(velmora::play::SeekStepMs(Action::kSeekBack30), -30000);
  EXPECT_EQ(velmora::play::SeekStepMs(Action::kSeekForward30), 30000);
  EXPECT_EQ(velmora::play::SeekStepMs(Action::kStop), 0);
}

TEST(HostControls, ClockShowsTenthsAndHoursWhenNeeded) {
  const struct {
    int64_t ms;
    const char* text;
  } cases[] = {
      {-5, "0:00.0"},       {0, "0:00.0"},          {99, "0:00.0"},
      {1250, "0:01.2"},     {59999, "0:59.9"},      {60000, "1:00.0"},
      {3599999, "59:59.9"}, {3600000, "1:00:00.0"}, {36061100, "10:01:01.1"},
  };
  for (const auto& c : cases) EXPECT_EQ(velmora::play::FormatClock(c.ms), c.text) << c.ms;
}

TEST(HostControls, TitleAndStatusShowPositionStateAndFrequency) {
  velmora::play::TitleState state;
  state.movieName = "sample.mp4";
  state.positionMs = 1200;
  state.durationMs = 8000;
  state.playing = true;
  state.frequencyHz = 60;
  state.volumePercent = 80;
  EXPECT_EQ(WindowTitle(state), "sample.mp4 - 0:01.2 / 0:08.0 - playing - volume 80 - 60 Hz");
  EXPECT_EQ(StatusLine(state), "status 1200 8000 playing 60");
  state.playing = false;
  state.muted = true;
  EXPECT_EQ(WindowTitle(state),
            "sample.mp4 - 0:01.2 / 0:08.0 - paused - muted (volume 80) - 60 Hz");
  EXPECT_EQ(StatusLine(state), "status 1200 8000 paused 60");
  state.playing = true;
  state.endOfFile = true;
  state.muted = false;
  state.volumePercent = 0;
  state.frequencyHz = 0;
  EXPECT_EQ(WindowTitle(state), "sample.mp4 - 0:01.2 / 0:08.0 - end - volume 0 - 0 Hz");
  state.layoutGuessed = true;
  EXPECT_EQ(WindowTitle(state),
            "sample.mp4 - 0:01.2 / 0:08.0 - end - volume 0 - 0 Hz - layout guessed");
  state.output = "rows";
  EXPECT_EQ(WindowTitle(state),
            "sample.mp4 - 0:01.2 / 0:08.0 - end - volume 0 - 0 Hz - rows - layout guessed");
  EXPECT_EQ(StatusLine(state), "status 1200 8000 end 0");
  // While the library opens the movie, the title says so and nothing else.
  state.opening = true;
  EXPECT_EQ(WindowTitle(state), "opening sample.mp4 \u2026");
}

}  // namespace
