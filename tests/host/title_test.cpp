// The demo host's window title and status line.
#include "title.h"

#include <gtest/gtest.h>

namespace {

// Tenths are cut, not rounded, so 59999 stays 0:59.9 and never reads as a full minute. Times below
// zero show as zero. Minutes get two digits only once hours appear: 36061100 is ten hours and
// 61100 ms, hence 10:01:01.1.
TEST(HostTitle, ClockShowsTenthsAndHoursWhenNeeded) {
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

// One state is changed step by step, so each expected text also depends on the values set earlier;
// moving a step changes those after it.
TEST(HostTitle, TitleAndStatusShowPositionStateAndFrequency) {
  velmora::play::TitleState state;
  state.movieName = "sample.mp4";
  state.positionMs = 1200;
  state.durationMs = 8000;
  state.playing = true;
  state.frequencyHz = 60;
  state.volumePercent = 80;
  EXPECT_EQ(WindowTitle(state), "sample.mp4 - 0:01.2 / 0:08.0 - playing - volume 80 - 60 Hz");
  // The status line keeps raw milliseconds and a fixed set of fields, without volume, output,
  // layout or fault.
  EXPECT_EQ(StatusLine(state), "status 1200 8000 playing 60");
  state.playing = false;
  state.muted = true;
  EXPECT_EQ(WindowTitle(state),
            "sample.mp4 - 0:01.2 / 0:08.0 - paused - muted (volume 80) - 60 Hz");
  EXPECT_EQ(StatusLine(state), "status 1200 8000 paused 60");
  state.playing = true;
  // The end outranks `playing`, which is true again here, in both texts.
  state.endOfFile = true;
  state.muted = false;
  state.volumePercent = 0;
  state.frequencyHz = 0;
  EXPECT_EQ(WindowTitle(state), "sample.mp4 - 0:01.2 / 0:08.0 - end - volume 0 - 0 Hz");
  state.layoutGuessed = true;
  EXPECT_EQ(WindowTitle(state),
            "sample.mp4 - 0:01.2 / 0:08.0 - end - volume 0 - 0 Hz - layout guessed");
  // The output mode goes in before the layout note, though it was set later.
  state.output = "rows";
  EXPECT_EQ(WindowTitle(state),
            "sample.mp4 - 0:01.2 / 0:08.0 - end - volume 0 - 0 Hz - rows - layout guessed");
  EXPECT_EQ(StatusLine(state), "status 1200 8000 end 0");
  // The library's latest fault comes last.
  state.fault = "emitter port ttyUSB0 lost: Input/output error";
  EXPECT_EQ(WindowTitle(state),
            "sample.mp4 - 0:01.2 / 0:08.0 - end - volume 0 - 0 Hz - rows - layout guessed - "
            "emitter port ttyUSB0 lost: Input/output error");
  EXPECT_EQ(StatusLine(state), "status 1200 8000 end 0");
  // While the library opens the movie, the title says so and nothing else.
  state.opening = true;
  EXPECT_EQ(WindowTitle(state), "opening sample.mp4 \u2026");
}

}  // namespace
