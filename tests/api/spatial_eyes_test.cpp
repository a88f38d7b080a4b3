// What each eye is shown of a spatial movie (two views in the two layers of
// one MV-HEVC stream) through the public functions, where FFmpeg decodes
// both views: the joined picture is cut into its halves like any
// side-by-side picture, so each eye sees its own view, and the one-eye and
// swap settings act on it. Read from the pixels of what each flip presents
// on the fake display.
#include <gtest/gtest.h>
#include <velmora/velmora.h>

#include <chrono>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "fakes/fake_display.h"
#include "fakes/fake_speaker.h"
#include "fakes/fake_wave_out.h"
#include "media/fixtures.h"
#include "support/view_flips.h"

namespace velmora::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct EyeCase {
  const char* name;
  int32_t eyeMode;  // 0 both, 1 left only, 2 right only
  int32_t swap;
  const char* seen;  // what the flips show, alternately
};

void PrintTo(const EyeCase& c, std::ostream* os) { *os << c.name; }

class SpatialEyes : public ::testing::TestWithParam<EyeCase> {};

TEST_P(SpatialEyes, EachEyeSeesItsOwnView) {
  if (!FFmpegDecodesBothViews()) GTEST_SKIP() << "this FFmpeg decodes the base view only";
  const EyeCase& c = GetParam();
  const std::string movie = SpatialMovie("mp4");
  ASSERT_FALSE(movie.empty());
  FakeDisplay display;
  display.SetPresentDelay(4ms);
  FakeWaveOut output;
  FakeSpeaker speaker(output);

  // The flips of the second second of the movie, each as what it showed.
  ViewFlips flips(display, 60);

  VelmoraHandle handle = VelmoraCreateNew(42);
  ASSERT_NE(handle, nullptr);
  VelmoraStereoLRBoth(handle, c.eyeMode);
  VelmoraStereoSwapLR(handle, c.swap);
  const std::u16string path(movie.begin(), movie.end());
  VelmoraPlayerOpen(handle, reinterpret_cast<const VelmoraChar*>(path.c_str()));
  ASSERT_EQ(VelmoraPlayerIsOpened(handle), 1);
  VelmoraPlayerPlay(handle);
  VelmoraStereoStart(handle);
  const Clock::time_point deadline = Clock::now() + 15s;
  while (VelmoraPlayerGetCurrentPlayingTime(handle) < 1000 && Clock::now() < deadline) {
    std::this_thread::sleep_for(5ms);
  }
  flips.Start();
  while (!flips.Full() && Clock::now() < deadline) std::this_thread::sleep_for(5ms);
  VelmoraStereoStop(handle);
  VelmoraDispose(handle);

  const std::string seen = flips.Flips();
  ASSERT_EQ(seen.size(), 60u) << seen;
  // The eyes alternate: the flips show the case's two pictures in turn.
  const size_t first = seen[0] == c.seen[0] ? 0 : 1;
  for (size_t i = 0; i < seen.size(); ++i) {
    ASSERT_EQ(seen[i], c.seen[(i + first) % 2]) << "flip " << i << " of " << seen;
  }
}

const EyeCase kEyeCases[] = {
    {"BothEyes", 0, 0, "RB"},
    {"LeftEyeOnly", 1, 0, "RN"},
    {"RightEyeOnly", 2, 0, "BN"},
    {"LeftEyeOnlySwapped", 1, 1, "BN"},
    {"RightEyeOnlySwapped", 2, 1, "RN"},
};

INSTANTIATE_TEST_SUITE_P(Settings, SpatialEyes, ::testing::ValuesIn(kEyeCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velmora::test
