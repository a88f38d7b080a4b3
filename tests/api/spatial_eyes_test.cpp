// What each eye is shown of a spatial movie (two views in the two layers of
// one MV-HEVC stream) through the public functions, where FFmpeg decodes
// both views: the joined picture is cut into its halves like any
// side-by-side picture, so each eye sees its own view, and the one-eye and
// swap settings act on it. Read from the pixels of what each flip presents
// on the fake display.
#include <gtest/gtest.h>
#include <velmora/velmora.h>

#include <chrono>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "fakes/fake_display.h"
#include "fakes/fake_speaker.h"
#include "fakes/fake_wave_out.h"
#include "media/fixtures.h"

namespace velmora::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// What one flip showed: 'R' the red (left) view, 'B' the blue (right) view,
// 'N' nothing (black), '?' anything else.
char Shown(const FakeDisplay::Present& present, const std::vector<FakeDisplay::Texture>& textures) {
  if (present.textureId == 0) return 'N';
  for (const FakeDisplay::Texture& texture : textures) {
    if (texture.id != present.textureId) continue;
    int red = 0, blue = 0, black = 0, samples = 0;
    for (int32_t y = present.rect.top; y < present.rect.bottom; y += 2) {
      for (int32_t x = present.rect.left; x < present.rect.right; x += 2) {
        const uint32_t pixel = texture.Pixel(x, y);
        const int r = (pixel >> 16) & 0xFF, g = (pixel >> 8) & 0xFF, b = pixel & 0xFF;
        ++samples;
        red += r > 160 && g < 80 && b < 80;
        blue += b > 160 && r < 80 && g < 80;
        black += r < 40 && g < 40 && b < 40;
      }
    }
    if (samples == 0) return '?';
    if (black == samples) return 'N';
    if (red > samples / 3 && blue == 0) return 'R';
    if (blue > samples / 3 && red == 0) return 'B';
    return '?';
  }
  return '?';
}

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
  std::mutex mutex;
  std::string flips;
  bool recording = false;
  display.OnPresent([&](const FakeDisplay::Present& present) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      if (!recording || flips.size() >= 60) return;
    }
    const char shown = Shown(present, display.Textures());
    std::lock_guard<std::mutex> lock(mutex);
    flips += shown;
  });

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
  {
    std::lock_guard<std::mutex> lock(mutex);
    recording = true;
  }
  while (Clock::now() < deadline) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      if (flips.size() >= 60) break;
    }
    std::this_thread::sleep_for(5ms);
  }
  VelmoraStereoStop(handle);
  VelmoraDispose(handle);

  std::lock_guard<std::mutex> lock(mutex);
  ASSERT_EQ(flips.size(), 60u) << flips;
  // The eyes alternate: the flips show the case's two pictures in turn.
  const size_t first = flips[0] == c.seen[0] ? 0 : 1;
  for (size_t i = 0; i < flips.size(); ++i) {
    ASSERT_EQ(flips[i], c.seen[(i + first) % 2]) << "flip " << i << " of " << flips;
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
