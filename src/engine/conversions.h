// The engine's number conversions: durations, positions and media times,
// the picture size asked of the video converter, and the steady clock.
//
// Pure functions apart from SteadyNowNs; no locks, any thread.
#pragma once

#include <cstdint>

#include "decode/ffmpeg.h"

namespace velmora {

inline constexpr int64_t kNsPerMs = 1000000;

// Conversions, each truncating toward zero; results outside the signed 64-bit
// range are clamped to it, NaN gives 0.
int64_t TruncateToInt64(double value);
// Container duration (microseconds, or AV_NOPTS_VALUE) to milliseconds.
int64_t DurationToMilliseconds(int64_t duration);
// Milliseconds to stream time and back, with the time base as a double.
int64_t MillisecondsToStreamTime(int64_t ms, double timeBase);
int64_t StreamTimeToMilliseconds(int64_t timestamp, double timeBase);
// Positions and seek targets count from the movie's start: `start` is that
// start in the stream's time base. A timestamp before the start reads 0.
int64_t PositionMilliseconds(int64_t timestamp, int64_t start, double timeBase);
int64_t PositionToStreamTime(int64_t ms, int64_t start, double timeBase);
// The movie's start (us) from the container's start time: its first
// timestamp where that lies after zero, else 0 (a negative start is sound
// primed before zero, as an encoder's delay, not a later start).
int64_t MovieStartUs(int64_t containerStartUs);
// Microseconds in a stream's time base, rounded to the nearest tick; 0 for a
// time base that is not positive.
int64_t MicrosecondsToStreamTime(int64_t us, AVRational timeBase);
// Where a stream ends, us: its start plus its duration; AV_NOPTS_VALUE where
// either is unknown.
int64_t StreamEndUs(const AVStream* stream);
// The container's duration (us) counted from the movie's start: a duration
// that runs from zero instead (an MP4 whose edit list begins with the time
// before the first timestamp) is cut to the end of the streams, where that
// is known. AV_NOPTS_VALUE stays.
int64_t DurationFromStart(int64_t durationUs, int64_t startUs, int64_t streamsEndUs);
// A time base as a double: numerator / denominator, 0 for a zero denominator.
double TimeBaseOf(AVRational timeBase);
// A frame's timestamp shortened to 95 %, in stream ticks.
int64_t ScaleTimestamp(int64_t pts);
// Media time in milliseconds of a scaled timestamp; 0 for a time base of 0.
int64_t MediaMilliseconds(int64_t scaled, double timeBase);
// The smallest side of a converted picture: a picture narrower or lower is
// scaled up to it, so that each eye's half of it holds pixels (a side of 0
// would make no picture at all).
inline constexpr int32_t kMinimumPictureSide = 8;
// Width requested from the video converter: the source width rounded down to
// a multiple of 8 (through a double quotient, so 488 x 7 gives 480), and at
// least kMinimumPictureSide; 0 for an empty source.
int32_t VideoOutputWidth(int32_t width, int32_t height);
// Height requested from the video converter: the source height, at least
// kMinimumPictureSide; 0 for an empty source.
int32_t VideoOutputHeight(int32_t height);
// Steady clock in nanoseconds; every reading exceeds 50 ms, so a zeroed clock
// anchor always counts as older than 50 ms.
int64_t SteadyNowNs();

}  // namespace velmora
