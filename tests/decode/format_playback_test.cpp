// Each pair of container and codecs that people's movies hold plays through
// the public functions with this build's FFmpeg (media/fixtures.h, the
// format table): the left eye is shown the movie's left (red) view and the
// right eye its right (blue) one, picture after picture, and the sound
// written to the output, 16-bit stereo at 44100 Hz, is the movie's whole
// tone: its length the movie's, its pitch 440 Hz. On the fake display and a
// fake output that plays in real time.
#include <gtest/gtest.h>
#include <velmora/velmora.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "fakes/fake_display.h"
#include "fakes/fake_wave_out.h"
#include "media/fixtures.h"
#include "support/view_flips.h"

namespace velmora::test {

void PrintTo(const FormatCase& format, std::ostream* os) { *os << format.name; }

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr double kMovieSeconds = 2.0;
constexpr double kToneHz = 440;
constexpr int kOutputRate = 44100;

// The left channel of 16-bit stereo bytes.
std::vector<int16_t> LeftChannel(const std::vector<FakeWaveOut::WrittenBuffer>& written) {
  std::vector<int16_t> left;
  for (const FakeWaveOut::WrittenBuffer& buffer : written) {
    for (size_t i = 0; i + 3 < buffer.bytes.size(); i += 4) {
      left.push_back(int16_t(uint16_t(buffer.bytes[i]) | uint16_t(buffer.bytes[i + 1]) << 8));
    }
  }
  return left;
}

// Frequency of a sine from its rising zero crossings, over [from, to).
double RisingCrossingsPerSecond(const std::vector<int16_t>& samples, size_t from, size_t to) {
  int crossings = 0;
  for (size_t i = from + 1; i < to; ++i) {
    if (samples[i - 1] < 0 && samples[i] >= 0) ++crossings;
  }
  return double(crossings) * kOutputRate / double(to - from);
}

class FormatPlayback : public ::testing::TestWithParam<FormatCase> {};

TEST_P(FormatPlayback, ShowsEachEyeItsViewAndPlaysTheWholeTone) {
  const std::string movie = FormatMovie(GetParam());
  ASSERT_FALSE(movie.empty());
  FakeDisplay display;
  display.SetPresentDelay(4ms);
  FakeWaveOut output;
  output.PlayInRealTime(20);

  // What the flips showed once the movie was under way; lossy coding may
  // blur the edge between the views by a few pixels.
  ViewFlips flips(display, 40, ViewShares{0.9, 0.02});

  VelmoraHandle handle = VelmoraCreateNew(42);
  ASSERT_NE(handle, nullptr);
  const std::u16string path(movie.begin(), movie.end());
  VelmoraPlayerOpen(handle, reinterpret_cast<const VelmoraChar*>(path.c_str()));
  if (VelmoraPlayerIsOpened(handle) != 1) {
    VelmoraDispose(handle);  // before the fakes it draws and plays on
    FAIL() << "this build's FFmpeg does not open " << movie;
  }
  EXPECT_NEAR(double(VelmoraPlayerGetDuration(handle)), kMovieSeconds * 1000, 150);
  VelmoraPlayerPlay(handle);
  VelmoraStereoStart(handle);

  // Hang checks only: the movie plays in real time, 2 s.
  const Clock::time_point deadline = Clock::now() + 30s;
  while (VelmoraPlayerGetCurrentPlayingTime(handle) < 500 && Clock::now() < deadline) {
    std::this_thread::sleep_for(5ms);
  }
  flips.Start();
  // To the end: the whole file read, the last pictures shown and no more
  // sound coming.
  size_t written = 0;
  Clock::time_point grown = Clock::now();
  while (Clock::now() < deadline) {
    const size_t now = output.Written().size();
    if (now != written) {
      written = now;
      grown = Clock::now();
    }
    if (VelmoraPlayerIsEOF(handle) == 1 && VelmoraPlayerGetCurrentPlayingTime(handle) >= 1880 &&
        Clock::now() - grown > 300ms) {
      break;
    }
    std::this_thread::sleep_for(20ms);
  }
  const int64_t reached = VelmoraPlayerGetCurrentPlayingTime(handle);
  VelmoraStereoStop(handle);
  VelmoraDispose(handle);

  EXPECT_GE(reached, 1880) << "the pictures played to the end";
  const std::string seen = flips.Flips();
  ASSERT_EQ(seen.size(), 40u) << seen;
  // The eyes alternate, each shown its own view.
  const size_t first = seen[0] == 'R' ? 0 : 1;
  for (size_t i = 0; i < seen.size(); ++i) {
    ASSERT_EQ(seen[i], "RB"[(i + first) % 2]) << "flip " << i << " of " << seen;
  }

  // The movie's tone, whole: as long as the movie (the codecs' frames round
  // it up a little), at its pitch, not faint.
  const std::vector<int16_t> left = LeftChannel(output.Written());
  EXPECT_EQ(output.OpenedFormat().nSamplesPerSec, uint32_t(kOutputRate));
  EXPECT_EQ(output.OpenedFormat().nChannels, 2);
  const double seconds = double(left.size()) / kOutputRate;
  EXPECT_GT(seconds, kMovieSeconds - 0.1);
  EXPECT_LT(seconds, kMovieSeconds + 0.15);
  ASSERT_GT(left.size(), size_t(kOutputRate));
  // The pitch of most 200 ms slices: a slow machine (a sanitizer build) may
  // leave a gap in the sound, which would lower the pitch of the whole.
  std::vector<double> pitches;
  for (size_t at = kOutputRate / 4; at + kOutputRate / 5 <= left.size() - kOutputRate / 4;
       at += kOutputRate / 5) {
    pitches.push_back(RisingCrossingsPerSecond(left, at, at + kOutputRate / 5));
  }
  ASSERT_GE(pitches.size(), 5u);
  std::sort(pitches.begin(), pitches.end());
  EXPECT_NEAR(pitches[pitches.size() / 2], kToneHz, 10);
  int peak = 0;
  for (size_t i = kOutputRate / 4; i < left.size() - kOutputRate / 4; ++i) {
    peak = std::max(peak, std::abs(int(left[i])));
  }
  EXPECT_GT(peak, 800);
}

INSTANTIATE_TEST_SUITE_P(Formats, FormatPlayback, ::testing::ValuesIn(FormatCases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velmora::test
