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

}  // namespace

int64_t TruncateToInt64(double value) {
  if (std::isnan(value)) return 0;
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
  if (!(timeBase > 0.0)) return 0;
  return TruncateToInt64(double(ms) / timeBase / 1000.0);
}

int64_t StreamTimeToMilliseconds(int64_t timestamp, double timeBase) {
  return TruncateToInt64(double(timestamp) * timeBase * 1000.0);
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
  const double product = double(width) / double(height) * double(height);
  return std::max(int32_t(TruncateToInt64(product)) & ~7, kMinimumPictureSide);
}

int32_t VideoOutputHeight(int32_t height) {
  return height <= 0 ? 0 : std::max(height, kMinimumPictureSide);
}

int64_t SteadyNowNs() {
  const auto sinceEpoch = std::chrono::steady_clock::now().time_since_epoch();
  return std::chrono::duration_cast<std::chrono::nanoseconds>(sinceEpoch).count() + kSteadyOriginNs;
}

}  // namespace velmora
