// Movies of a few pixels play through the public functions like any other:
// each eye's view, and the whole picture in the output 2d, fill the window
// on the fake display, rather than nothing showing because the picture's
// width rounds down to none.
#include <gtest/gtest.h>
#include <velmora/velmora.h>

#include <chrono>
#include <ostream>
#include <string>
#include <thread>

#include "fakes/fake_display.h"
#include "fakes/fake_wave_out.h"
#include "media/fixtures.h"

namespace velmora::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr uintptr_t kWindow = 42;
constexpr int32_t kOneEye = 1;
constexpr int32_t kWholePicture = 8;

// 'R', 'G' or 'B': the channel that stands out of the pixel (0xRRGGBB) by at
// least 32; 'N' for black, '?' for anything else.
char ColourOf(uint32_t rgb) {
  const int r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
  if (r < 32 && g < 32 && b < 32) return 'N';
  if (r >= g + 32 && r >= b + 32) return 'R';
  if (g >= r + 32 && g >= b + 32) return 'G';
  if (b >= r + 32 && b >= g + 32) return 'B';
  return '?';
}

// The window's picture as one letter per pixel, row after row; empty before
// the first present.
std::string Letters(const FakeDisplay::Picture& picture) {
  std::string letters;
  for (const uint32_t rgb : picture.pixels) letters += ColourOf(rgb);
  return letters;
}

// The window shows `left` in every pixel of its left half and `right` in
// every pixel of its right half.
bool Shows(const FakeDisplay::Picture& picture, char left, char right) {
  if (picture.width <= 0 || picture.pixels.empty()) return false;
  for (size_t i = 0; i < picture.pixels.size(); ++i) {
    const int32_t x = int32_t(i % size_t(picture.width));
    if (ColourOf(picture.pixels[i]) != (x < picture.width / 2 ? left : right)) return false;
  }
  return true;
}

struct TinyCase {
  const char* name;
  int width, height;
  bool redBlue;   // red left, blue right (side by side); else all green
  bool vertical;  // played as top/bottom
};

void PrintTo(const TinyCase& c, std::ostream* os) { *os << c.name; }

class TinyPictures : public ::testing::TestWithParam<TinyCase> {};

TEST_P(TinyPictures, FillTheWindowLikeAnyOther) {
  const TinyCase& c = GetParam();
  const std::string movie =
      c.redBlue ? TinyRedBlueNut(c.width, c.height) : TinyGreenNut(c.width, c.height);
  ASSERT_FALSE(movie.empty());
  FakeDisplay display;
  display.SetPresentDelay(4ms);
  FakeWaveOut output;

  VelmoraHandle handle = VelmoraCreateNew(kWindow);
  ASSERT_NE(handle, nullptr);
  VelmoraStereoVerticalLR(handle, c.vertical);
  const std::u16string path(movie.begin(), movie.end());
  VelmoraPlayerOpen(handle, reinterpret_cast<const VelmoraChar*>(path.c_str()));
  ASSERT_EQ(VelmoraPlayerIsOpened(handle), 1);
  VelmoraPlayerPlay(handle);
  VelmoraStereoStart(handle);

  const char left = c.redBlue ? 'R' : 'G';
  const char right = c.redBlue ? 'B' : 'G';
  const struct {
    const char* what;
    int32_t output, eyeMode;
    char leftHalf, rightHalf;  // of the window
  } shown[] = {
      {"the left view", kOneEye, 1, left, left},
      {"the right view", kOneEye, 2, right, right},
      // Side by side, the whole picture's halves are the views.
      {"the whole picture", kWholePicture, 0, left, right},
  };
  for (const auto& s : shown) {
    SCOPED_TRACE(s.what);
    VelmoraStereoSetOutputMode(handle, s.output);
    VelmoraStereoLRBoth(handle, s.eyeMode);
    FakeDisplay::Picture picture;
    for (const Clock::time_point end = Clock::now() + 5s; Clock::now() < end;) {
      picture = display.Screen(kWindow);
      if (Shows(picture, s.leftHalf, s.rightHalf)) break;
      std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(Shows(picture, s.leftHalf, s.rightHalf))
        << picture.width << "x" << picture.height << " window: " << Letters(picture);
  }
  VelmoraStereoStop(handle);
  VelmoraDispose(handle);
  EXPECT_EQ(display.Misuses(), std::vector<std::string>{});
}

const TinyCase kTinyCases[] = {
    {"OnePixel", 1, 1, false, false},
    {"OnePixelTopBottom", 1, 1, false, true},
    {"ThreeByThree", 3, 3, false, false},
    {"FiveByOneTopBottom", 5, 1, false, true},
    {"TwoBySeven", 2, 7, false, false},
    {"TwoByTwoRedBlue", 2, 2, true, false},
    {"FourByFourRedBlue", 4, 4, true, false},
    {"SixByTwoRedBlue", 6, 2, true, false},
    // Sizes that showed before: the rounding of a width of 8 and more stays.
    {"EightByEight", 8, 8, false, false},
    {"TwelveBySixRedBlue", 12, 6, true, false},
};

INSTANTIATE_TEST_SUITE_P(Sizes, TinyPictures, ::testing::ValuesIn(kTinyCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velmora::test
