// The engine's number conversions: durations, positions, media times and the
// requested picture width, each truncating toward zero; and the steady clock.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

#include "engine/conversions.h"

namespace velmora {
namespace {

// Checks the conversion functions against tables of exact integer results, so rounding or flooring
// in place of truncation fails a row. Position cases pass the double from TimeBaseOf straight to
// the stream time functions, while media time cases first shrink the ticks with ScaleTimestamp.
// The tests share just the two range limits and can run in any order; the last one depends on real
// elapsed time.
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
// FFmpeg defines AV_NOPTS_VALUE as this same number, so a row using either name feeds in identical
// bits.
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

TEST(EngineConversionsTest, DurationTruncatesMicrosecondsToMilliseconds) {
  const struct {
    int64_t duration;
    int64_t ms;
  } cases[] = {
      {999, 0}, {1000, 1}, {1999, 1}, {2000000, 2000}, {-1500, -1}, {0, 0}, {AV_NOPTS_VALUE, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DurationToMilliseconds(c.duration), c.ms) << c.duration;
  }
}

// Negative inputs tell truncation from flooring: -50 ms at 1/25 is -1.25 ticks and must give -1,
// not -2. Results beyond 64 bits stick at the limit they passed. The missing timestamp gives 0
// here because its time base is 0; the same value at 1/25 gives kMin.
TEST(EngineConversionsTest, PositionsConvertThroughTheStreamTimeBase) {
  const double tb25 = TimeBaseOf({1, 25});
  const double tb90k = TimeBaseOf({1, 90000});
  const struct {
    int64_t ms;
    double timeBase;
    int64_t ticks;
  } toStream[] = {
      {200, tb25, 5},      {50, tb25, 1},       {-50, tb25, -1}, {1000, tb90k, 90000}, {0, tb25, 0},
      {kMax, tb90k, kMax}, {kMin, tb90k, kMin}, {200, 0.0, 0},  // no time base: nothing to convert
  };
  for (const auto& c : toStream) {
    EXPECT_EQ(MillisecondsToStreamTime(c.ms, c.timeBase), c.ticks) << c.ms;
  }

  const struct {
    int64_t ticks;
    double timeBase;
    int64_t ms;
  } toMs[] = {
      {5, tb25, 200},     {1, tb25, 40},      {900000, tb90k, 10000},   {-1, tb90k, 0},
      {kMax, tb25, kMax}, {kMin, tb25, kMin}, {AV_NOPTS_VALUE, 0.0, 0},
  };
  for (const auto& c : toMs) {
    EXPECT_EQ(StreamTimeToMilliseconds(c.ticks, c.timeBase), c.ms) << c.ticks;
  }
}

// Positions and seek targets count from the movie's start: 3601.4 s in a
// 90 kHz time base is 324126000 ticks; a start of 0 converts as before, a
// timestamp before the start reads 0, and the extremes saturate.
TEST(EngineConversionsTest, PositionsCountFromTheStart) {
  const double tb90k = TimeBaseOf({1, 90000});
  const double tb25 = TimeBaseOf({1, 25});
  constexpr int64_t kHour = 324126000;
  const struct {
    int64_t ticks, start;
    double timeBase;
    int64_t ms;
  } toMs[] = {
      {kHour + 900000, kHour, tb90k, 10000},
      {kHour, kHour, tb90k, 0},
      {kHour - 1, kHour, tb90k, 0},
      {5, 0, tb25, 200},
      {-2, 0, tb25, 0},
      {0, kHour, tb90k, 0},
      {kMax, -kHour, tb25, kMax},
      {kMin, kHour, tb25, 0},
  };
  for (const auto& c : toMs) {
    EXPECT_EQ(PositionMilliseconds(c.ticks, c.start, c.timeBase), c.ms) << c.ticks;
  }
  const struct {
    int64_t ms, start;
    double timeBase;
    int64_t ticks;
  } toStream[] = {
      {10000, kHour, tb90k, kHour + 900000},
      {0, kHour, tb90k, kHour},
      {200, 0, tb25, 5},
      {50, 0, tb25, 1},
      {-400, 0, tb25, -10},
      {kMax, kHour, tb90k, kMax},
      {kMin, -kHour, tb90k, kMin},
  };
  for (const auto& c : toStream) {
    EXPECT_EQ(PositionToStreamTime(c.ms, c.start, c.timeBase), c.ticks) << c.ms;
  }
  EXPECT_EQ(MicrosecondsToStreamTime(3601400000, {1, 90000}), kHour);
  EXPECT_EQ(MicrosecondsToStreamTime(3601400000, {0, 1}), 0);
  EXPECT_EQ(MicrosecondsToStreamTime(0, {1, 12800}), 0);
}

// The start is the container's start time where it lies after zero.
TEST(EngineConversionsTest, MovieStartIsTheFirstTimestampAfterZero) {
  EXPECT_EQ(MovieStartUs(3601378667), 3601378667);
  EXPECT_EQ(MovieStartUs(25057), 25057);
  EXPECT_EQ(MovieStartUs(0), 0);
  EXPECT_EQ(MovieStartUs(-7000), 0) << "sound primed before zero";
  EXPECT_EQ(MovieStartUs(AV_NOPTS_VALUE), 0);
}

// A duration that runs from zero past a later start is cut to the streams'
// end; one counted from the start, one without a known end and one of a
// movie starting at zero stay.
TEST(EngineConversionsTest, DurationCountsFromTheStart) {
  const struct {
    int64_t duration, start, end, expected;
  } cases[] = {
      {3606000000, 3599978000, 3606000000, 6022000},  // MP4 with the hour in its edit list
      {6021333, 3601378667, 3607400000, 6021333},     // MPEG-TS: FFmpeg counts from the start
      {3620000000, 3599979000, AV_NOPTS_VALUE, 3620000000},
      {4000000, 0, 4000000, 4000000},
      {4000000, 0, 3000000, 4000000},
      {AV_NOPTS_VALUE, 3600000000, 3606000000, AV_NOPTS_VALUE},
      {6000000, 3600000000, 3500000000, 6000000},  // an end before the start tells nothing
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DurationFromStart(c.duration, c.start, c.end), c.expected) << c.duration;
  }
}

// Two truncations happen in sequence, so order matters: 25 ticks become 23.75, cut to 23, and 23 *
// 40 ms is 920, where a single final cut would give 950. Ticks 20 and 21 both scale to 19 and
// share 760 ms. A zero numerator or denominator must yield 0, not an infinite time.
TEST(EngineConversionsTest, MediaTimeScalesTicksBeforeTheTimeBase) {
  const struct {
    int64_t pts;
    AVRational timeBase;
    int64_t ms;
  } cases[] = {
      {0, {1, 25}, 0},
      {1, {1, 25}, 0},
      {2, {1, 25}, 40},
      {25, {1, 25}, 920},
      {20, {1, 25}, 760},
      {21, {1, 25}, 760},
      {900000, {1, 90000}, 9500},
      {1024, {1, 44100}, 22},
      {3600, {1, 90000}, 38},
      {100, {0, 1}, 0},
      {100, {1, 0}, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MediaMilliseconds(ScaleTimestamp(c.pts), TimeBaseOf(c.timeBase)), c.ms)
        << c.pts << " at " << c.timeBase.num << "/" << c.timeBase.den;
  }
  // Extreme timestamps stay far inside the signed range, so differences of
  // two media times never overflow.
  const int64_t huge = MediaMilliseconds(ScaleTimestamp(kMax), TimeBaseOf({1000, 1}));
  const int64_t tiny = MediaMilliseconds(ScaleTimestamp(kMin), TimeBaseOf({1000, 1}));
  EXPECT_GT(huge, 0);
  EXPECT_LT(tiny, 0);
  // Results clamped to kMax and kMin would pass the two sign checks, but their difference would
  // not fit in int64_t.
  EXPECT_GT(huge - tiny, 0);
}

TEST(EngineConversionsTest, ScaledTimestampIsTruncatedNinetyFivePercent) {
  const struct {
    int64_t pts;
    int64_t scaled;
  } cases[] = {{0, 0}, {1, 0}, {2, 1}, {20, 19}, {-3, -2}, {3600, 3420}};
  for (const auto& c : cases) EXPECT_EQ(ScaleTimestamp(c.pts), c.scaled) << c.pts;
}

// Pictures narrower than 8 pixels are widened to 8 rather than rounded away.
TEST(EngineConversionsTest, OutputWidthRoundsDownToAMultipleOfEight) {
  const struct {
    int32_t width, height, expected;
  } cases[] = {
      {1920, 1080, 1920}, {1918, 1080, 1912}, {854, 480, 848}, {488, 7, 480}, {330, 240, 328},
      {8, 8, 8},          {15, 4, 8},         {16, 1, 16},     {7, 7, 8},     {4, 4, 8},
      {1, 1, 8},          {0, 7, 0},          {7, 0, 0},       {-16, 8, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(VideoOutputWidth(c.width, c.height), c.expected) << c.width << "x" << c.height;
  }
}

// Pictures lower than 8 pixels are heightened to 8; others keep their height.
TEST(EngineConversionsTest, OutputHeightIsTheSourcesAndAtLeastEight) {
  const struct {
    int32_t height, expected;
  } cases[] = {{1080, 1080}, {9, 9}, {8, 8}, {7, 8}, {1, 8}, {0, 0}, {-8, 0}};
  for (const auto& c : cases) EXPECT_EQ(VideoOutputHeight(c.height), c.expected) << c.height;
}

// Converting an out-of-range double or NaN to an integer is undefined in C++, so these cases need
// handling before the cast. -0x1p63 is exactly kMin and still in range.
TEST(EngineConversionsTest, TruncationClampsToTheSignedRange) {
  EXPECT_EQ(TruncateToInt64(-2.9), -2);
  EXPECT_EQ(TruncateToInt64(2.9), 2);
  EXPECT_EQ(TruncateToInt64(1e300), kMax);
  EXPECT_EQ(TruncateToInt64(-1e300), kMin);
  EXPECT_EQ(TruncateToInt64(std::nan("")), 0);
  EXPECT_EQ(TruncateToInt64(-0x1p63), kMin);
}

// The presentation wait counts nanoseconds of the monotonic clock: two
// readings 20 ms apart differ by at least 20,000,000 and by no more than the
// monotonic clock itself advanced around them.
TEST(EngineConversionsTest, SteadyClockCountsNanosecondsOfTheMonotonicClock) {
  // The outer readings enclose both SteadyNowNs calls, so a sleep that overruns on a busy machine
  // widens the upper bound too.
  const auto before = std::chrono::steady_clock::now();
  const int64_t first = SteadyNowNs();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const int64_t second = SteadyNowNs();
  const auto after = std::chrono::steady_clock::now();
  EXPECT_GE(second - first, 20 * 1000000LL);
  EXPECT_LE(second - first,
            std::chrono::duration_cast<std::chrono::nanoseconds>(after - before).count());
}

}  // namespace
}  // namespace velmora
