/*
 * Converts between the container's microseconds, a stream's ticks and the engine's milliseconds,
 * and sizes converted pictures. Results computed in double end in one clamping truncation, while
 * integer sums and differences of timestamps go through saturating helpers, so extreme timestamps
 * end at a limit instead of overflowing. Conversions that take an AVRational go through FFmpeg's
 * rescaling instead, which stays in integers. No state is kept between calls.
 */
#include "engine/conversions.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

namespace velmora {

namespace {

// Media times are kept within this range, so differences of two never overflow.
constexpr int64_t kMediaMsLimit = std::numeric_limits<int64_t>::max() / 4;
// Keeps every steady-clock reading above 50 ms, whenever the machine started.
constexpr int64_t kSteadyOriginNs = 1000 * kNsPerMs;

constexpr AVRational kMicroseconds{1, 1000000};
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

// The limit is moved to the other side of the comparison, so the test itself cannot overflow.
int64_t SaturatingAdd(int64_t a, int64_t b) {
  if (b > 0 && a > kMax - b) return kMax;
  if (b < 0 && a < kMin - b) return kMin;
  return a + b;
}

// Not written as adding -b, because negating kMin overflows. With b = kMin, kMax + b is -1, so
// every a from 0 up saturates.
int64_t SaturatingSubtract(int64_t a, int64_t b) {
  if (b < 0 && a > kMax + b) return kMax;
  if (b > 0 && a < kMin + b) return kMin;
  return a - b;
}

}  // namespace

int64_t TruncateToInt64(double value) {
  if (std::isnan(value)) return 0;
  // 2^63 is exact as a double, whereas int64 max would round up to it. The cast is undefined from
  // there on, hence >=; -2^63 itself still fits, hence < below.
  if (value >= 0x1p63) return std::numeric_limits<int64_t>::max();
  if (value < -0x1p63) return std::numeric_limits<int64_t>::min();
  return int64_t(value);
}

double TimeBaseOf(AVRational timeBase) {
  if (timeBase.den == 0) return 0.0;
  return double(timeBase.num) / double(timeBase.den);
}

int64_t DurationToMilliseconds(int64_t duration) {
  if (duration == AV_NOPTS_VALUE) return 0;
  return TruncateToInt64(double(duration) / 1000000.0 * 1000.0);
}

int64_t MillisecondsToStreamTime(int64_t ms, double timeBase) {
  // Written as a negation so that a NaN time base is turned away too.
  if (!(timeBase > 0.0)) return 0;
  return TruncateToInt64(double(ms) / timeBase / 1000.0);
}

int64_t StreamTimeToMilliseconds(int64_t timestamp, double timeBase) {
  return TruncateToInt64(double(timestamp) * timeBase * 1000.0);
}

int64_t PositionMilliseconds(int64_t timestamp, int64_t start, double timeBase) {
  const int64_t ms = StreamTimeToMilliseconds(SaturatingSubtract(timestamp, start), timeBase);
  return ms > 0 ? ms : 0;
}

int64_t PositionToStreamTime(int64_t ms, int64_t start, double timeBase) {
  return SaturatingAdd(MillisecondsToStreamTime(ms, timeBase), start);
}

int64_t MovieStartUs(int64_t containerStartUs) {
  return containerStartUs != AV_NOPTS_VALUE && containerStartUs > 0 ? containerStartUs : 0;
}

int64_t MicrosecondsToStreamTime(int64_t us, AVRational timeBase) {
  if (timeBase.num <= 0 || timeBase.den <= 0) return 0;
  return av_rescale_q(us, kMicroseconds, timeBase);
}

int64_t StreamEndUs(const AVStream* stream) {
  if (stream == nullptr || stream->start_time == AV_NOPTS_VALUE ||
      stream->duration == AV_NOPTS_VALUE || stream->time_base.num <= 0 ||
      stream->time_base.den <= 0) {
    return AV_NOPTS_VALUE;
  }
  // As FFmpeg derives the container's own timings from its streams.
  return SaturatingAdd(av_rescale_q(stream->start_time, stream->time_base, kMicroseconds),
                       av_rescale_q_rnd(stream->duration, stream->time_base, kMicroseconds,
                                        AVRounding(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX)));
}

int64_t DurationFromStart(int64_t durationUs, int64_t startUs, int64_t streamsEndUs) {
  // The last test keeps the difference below positive. With a duration of 12 s, a start of 2 s and
  // streams ending at 12 s the result is 10 s; a duration already given as 10 s stays.
  if (durationUs == AV_NOPTS_VALUE || startUs <= 0 || streamsEndUs == AV_NOPTS_VALUE ||
      streamsEndUs <= startUs) {
    return durationUs;
  }
  return std::min(durationUs, streamsEndUs - startUs);
}

int64_t ScaleTimestamp(int64_t pts) { return TruncateToInt64(double(pts) * 0.95); }

int64_t MediaMilliseconds(int64_t scaled, double timeBase) {
  const int64_t ms = TruncateToInt64(double(scaled) * timeBase * 1000.0);
  if (ms > kMediaMsLimit) return kMediaMsLimit;
  if (ms < -kMediaMsLimit) return -kMediaMsLimit;
  return ms;
}

int32_t VideoOutputWidth(int32_t width, int32_t height) {
  if (width <= 0 || height <= 0) return 0;
  // The quotient must not be simplified away: 488 / 7 * 7 falls just short of 488, truncates to
  // 487 and is masked to 480, where the plain width would give 488.
  const double product = double(width) / double(height) * double(height);
  return std::max(int32_t(TruncateToInt64(product)) & ~7, kMinimumPictureSide);
}

int32_t VideoOutputHeight(int32_t height) {
  return height <= 0 ? 0 : std::max(height, kMinimumPictureSide);
}

int64_t SteadyNowNs() {
  const auto sinceEpoch = std::chrono::steady_clock::now().time_since_epoch();
  // The clock's epoch is unspecified, so a fixed offset is added; differences between readings are
  // unaffected.
  return std::chrono::duration_cast<std::chrono::nanoseconds>(sinceEpoch).count() + kSteadyOriginNs;
}

}  // namespace velmora
