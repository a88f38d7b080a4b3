// The stereo renderer's output modes on the fake display: what each mode
// draws on every flip, that a composed picture is made once per picture,
// placement and setting rather than once per flip, what is kept when the
// mode or the device changes, and the paths without a picture or a texture.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "fakes/fake_display.h"
#include "support/bgra_frames.h"
#include "support/display_printers.h"
#include "stereo/stereo_renderer.h"

namespace velmora {

namespace {

using test::FakeDisplay;
using test::kBlue;
using test::kRed;

constexpr uintptr_t kWindow = 91;
constexpr DisplayPlacement kPlacement{10, 20, 40, 30};

class RendererOutputTest : public ::testing::Test {
 protected:
  void SetUp() override { display.SetPlacement(kWindow, kPlacement); }
  void TearDown() override { EXPECT_EQ(display.Misuses(), std::vector<std::string>{}); }

  FakeDisplay::Texture TextureOfSize(int32_t width, int32_t height) const {
    FakeDisplay::Texture found;
    for (const FakeDisplay::Texture& t : display.Textures()) {
      if (t.width == width && t.height == height) found = t;
    }
    return found;
  }

  FakeDisplay::Present LastPresent() const {
    const std::vector<FakeDisplay::Present> presents = display.Presents();
    EXPECT_FALSE(presents.empty());
    return presents.empty() ? FakeDisplay::Present{} : presents.back();
  }

  // Flips count times, alternating the eyes, and returns what each showed.
  std::vector<FakeDisplay::Present> Flip(CStereoRenderer& renderer, int count) {
    const size_t before = display.Presents().size();
    for (int i = 0; i < count; ++i) renderer.PresentEye(i % 2 == 1);
    const std::vector<FakeDisplay::Present> presents = display.Presents();
    return {presents.begin() + std::ptrdiff_t(before), presents.end()};
  }

  size_t CountCalls(const std::string& prefix) const {
    const std::vector<std::string> calls = display.Calls();
    return size_t(std::count_if(calls.begin(), calls.end(), [&](const std::string& call) {
      return call.rfind(prefix, 0) == 0;
    }));
  }

  FakeDisplay display;
};

// A 16 x 8 side-by-side picture: red left view, blue right view.
AVFrame* SideBySide(std::atomic<int>* releases = nullptr) {
  return test::MakeSideBySideFrame(16, 8, kRed, kBlue, releases);
}

TEST_F(RendererOutputTest, OneEyeAndTheWholePictureShowTheSameRectangleOnEveryFlip) {
  struct Case {
    const char* name;
    OutputMode mode;
    int32_t eyeMode, swap, vertical;
    DisplayRect expected;
  };
  const Case cases[] = {
      {"one eye, both eyes' mode: left", OutputMode::kOneEye, 0, 0, 0, {0, 0, 8, 8}},
      {"one eye, left only", OutputMode::kOneEye, 1, 0, 0, {0, 0, 8, 8}},
      {"one eye, right only", OutputMode::kOneEye, 2, 0, 0, {8, 0, 16, 8}},
      {"one eye, neither: left", OutputMode::kOneEye, 3, 0, 0, {0, 0, 8, 8}},
      {"one eye, swapped", OutputMode::kOneEye, 0, 1, 0, {8, 0, 16, 8}},
      {"one eye, right of top/bottom", OutputMode::kOneEye, 2, 0, 1, {0, 4, 16, 8}},
      {"whole picture", OutputMode::kWholePicture, 2, 1, 1, {0, 0, 16, 8}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CStereoRenderer renderer(kWindow);
    renderer.SetOutputMode(int32_t(c.mode));
    renderer.SetEyeMode(c.eyeMode);
    renderer.SetSwapEyes(c.swap);
    renderer.SetVerticalLayout(c.vertical);
    renderer.SetFrame(SideBySide());
    const int movie = (Flip(renderer, 1), TextureOfSize(16, 8).id);
    for (const FakeDisplay::Present& present : Flip(renderer, 6)) {
      EXPECT_EQ(present.textureId, movie);
      EXPECT_EQ(present.rect, c.expected);
    }
    EXPECT_FALSE(renderer.PageFlipped());
  }
}

// Each composed picture is made once for a picture and drawn whole on every
// flip; a new picture, a setting or (where the mode depends on it) the
// window's place or size makes it again, a move that keeps the parities
// does not.
TEST_F(RendererOutputTest, ComposedPicturesAreMadeOncePerPictureNotPerFlip) {
  struct Case {
    const char* name;
    OutputMode mode;
    int32_t width, height;  // of the composed picture, in a 40 x 30 window
    int moveAgain;          // composed again after moving by (1, 1), (0, 2), (1, 0)
    int moveAgainTwoRows, moveAgainOneColumn;
  };
  const Case cases[] = {
      {"anaglyph", OutputMode::kAnaglyph, 8, 8, 0, 0, 0},
      {"rows", OutputMode::kRows, 8, 30, 1, 0, 0},
      {"columns", OutputMode::kColumns, 40, 8, 1, 0, 1},
      {"checkerboard", OutputMode::kCheckerboard, 40, 30, 0, 0, 1},
      {"side by side", OutputMode::kSideBySide, 40, 8, 0, 0, 0},
      {"top/bottom", OutputMode::kTopBottom, 8, 30, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    display.SetPlacement(kWindow, kPlacement);
    CStereoRenderer renderer(kWindow);
    renderer.SetOutputMode(int32_t(c.mode));
    renderer.SetFrame(SideBySide());
    const std::vector<FakeDisplay::Present> presents = Flip(renderer, 10);
    const FakeDisplay::Texture composed = TextureOfSize(c.width, c.height);
    ASSERT_NE(composed.id, 0);
    EXPECT_EQ(composed.locks, 1);
    for (const FakeDisplay::Present& present : presents) {
      EXPECT_EQ(present.textureId, composed.id);
      EXPECT_EQ(present.rect, (DisplayRect{0, 0, c.width, c.height}));
    }
    int expected = 1;
    const auto locks = [&] {
      Flip(renderer, 3);
      return TextureOfSize(c.width, c.height).locks;
    };
    display.SetPlacement(kWindow, {kPlacement.x + 1, kPlacement.y + 1, 40, 30});
    EXPECT_EQ(locks(), expected += c.moveAgain) << "moved by (1, 1)";
    display.SetPlacement(kWindow, {kPlacement.x + 1, kPlacement.y + 3, 40, 30});
    EXPECT_EQ(locks(), expected += c.moveAgainTwoRows) << "moved by (0, 2)";
    display.SetPlacement(kWindow, {kPlacement.x + 2, kPlacement.y + 3, 40, 30});
    EXPECT_EQ(locks(), expected += c.moveAgainOneColumn) << "moved by (1, 0)";
    renderer.SetFrame(SideBySide());
    EXPECT_EQ(locks(), ++expected) << "a new picture";
    renderer.SetSwapEyes(1);
    EXPECT_EQ(locks(), ++expected) << "swapped";
    EXPECT_EQ(TextureOfSize(c.width, c.height).id, composed.id) << "the texture is reused";
  }
}

// After the device is remade (the window resized), every mode draws the kept
// picture again at once, at the window's new size.
TEST_F(RendererOutputTest, AResizedWindowGetsTheKeptPictureAtOnce) {
  struct Case {
    const char* name;
    OutputMode mode;
    int32_t width, height;  // of the texture drawn in a 60 x 20 window
  };
  const Case cases[] = {
      {"page flip", OutputMode::kPageFlip, 16, 8}, {"one eye", OutputMode::kOneEye, 16, 8},
      {"2d", OutputMode::kWholePicture, 16, 8},    {"anaglyph", OutputMode::kAnaglyph, 8, 8},
      {"rows", OutputMode::kRows, 8, 20},          {"side by side", OutputMode::kSideBySide, 60, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    display.SetPlacement(kWindow, kPlacement);
    CStereoRenderer renderer(kWindow);
    renderer.SetOutputMode(int32_t(c.mode));
    renderer.SetFrame(SideBySide());
    Flip(renderer, 2);
    display.SetPlacement(kWindow, {kPlacement.x, kPlacement.y, 60, 20});
    renderer.NotifyWindowSizeChanged();
    Flip(renderer, 2);  // the device is remade after the first one's present
    const FakeDisplay::Present present = LastPresent();
    const FakeDisplay::Texture drawn = TextureOfSize(c.width, c.height);
    EXPECT_EQ(present.textureId, drawn.id);
    EXPECT_EQ(present.deviceId, display.DevicesCreated());  // the new device
    EXPECT_EQ(display.Screen(kWindow).pixels.size(), 60u * 20u);
  }
}

// Changing modes: the kept picture serves every mode at once, also the one
// page flip kept (a paused movie switched to a composed mode is composed
// without a new picture); the movie texture takes it only when a mode draws
// from it, and the composed texture goes when no mode needs it.
TEST_F(RendererOutputTest, ModeChangesShowTheKeptPictureAtOnce) {
  std::atomic<int> first{0};
  std::atomic<int> second{0};
  CStereoRenderer renderer(kWindow);
  renderer.SetFrame(SideBySide(&first));
  Flip(renderer, 1);
  EXPECT_EQ(first, 0);  // page flip keeps it too
  const int movie = TextureOfSize(16, 8).id;
  const int unlocks = TextureOfSize(16, 8).unlocks;

  renderer.SetOutputMode(int32_t(OutputMode::kRows));
  Flip(renderer, 2);
  const FakeDisplay::Texture rows = TextureOfSize(8, 30);
  ASSERT_NE(rows.id, 0);
  EXPECT_EQ(rows.locks, 1);
  EXPECT_EQ(LastPresent().textureId, rows.id);
  EXPECT_EQ(LastPresent().rect, (DisplayRect{0, 0, 8, 30}));
  // The composed picture of the red and blue views, on the window's rows
  // (the screen's pixels have no alpha).
  const FakeDisplay::Picture screen = display.Screen(kWindow);
  ASSERT_EQ(screen.pixels.size(), 40u * 30u);
  EXPECT_EQ(screen.pixels[0], kRed & 0xFFFFFFu);  // screen row 20: even
  EXPECT_EQ(screen.pixels[40], kBlue & 0xFFFFFFu);

  renderer.SetFrame(SideBySide(&second));
  EXPECT_EQ(first, 1);  // let go for the newer one
  Flip(renderer, 1);
  EXPECT_EQ(TextureOfSize(8, 30).locks, 2);
  EXPECT_EQ(TextureOfSize(16, 8).unlocks, unlocks) << "a composed mode does not upload";
  EXPECT_EQ(second, 0);

  // The movie texture still holds the first picture: the kept one goes there.
  renderer.SetOutputMode(int32_t(OutputMode::kWholePicture));
  Flip(renderer, 2);
  EXPECT_EQ(TextureOfSize(16, 8).id, movie);
  EXPECT_EQ(TextureOfSize(16, 8).unlocks, unlocks + 1);
  EXPECT_EQ(LastPresent().rect, (DisplayRect{0, 0, 16, 8}));
  EXPECT_TRUE(TextureOfSize(8, 30).released);

  renderer.SetOutputMode(int32_t(OutputMode::kPageFlip));
  Flip(renderer, 2);
  EXPECT_EQ(second, 0);
  EXPECT_EQ(TextureOfSize(16, 8).unlocks, unlocks + 1);  // it was there already
  EXPECT_TRUE(renderer.PageFlipped());
  const std::vector<FakeDisplay::Present> presents = display.Presents();
  EXPECT_EQ(presents[presents.size() - 2].rect, (DisplayRect{8, 0, 16, 8}));
  EXPECT_EQ(presents.back().rect, (DisplayRect{0, 0, 8, 8}));
  renderer.SetFrame(nullptr);
  EXPECT_EQ(second, 1);
}

// Every mode reports the media time of the newest picture its present
// showed, uploaded or composed; one that reached no texture is not reported.
TEST_F(RendererOutputTest, EveryModeReportsThePictureItsPresentShowed) {
  const auto timed = [](int64_t ms) {
    AVFrame* frame = SideBySide();
    frame->pts = ms;
    frame->time_base = AVRational{1, 1000};
    return frame;
  };
  const auto presentedUs = [](CStereoRenderer& renderer) {
    int64_t us = -1;
    int64_t agoNs = -1;
    return renderer.LastPresented(&us, &agoNs) && agoNs >= 0 ? us : -1;
  };
  const std::pair<const char*, OutputMode> modes[] = {
      {"page flip", OutputMode::kPageFlip}, {"one eye", OutputMode::kOneEye},
      {"2d", OutputMode::kWholePicture},    {"anaglyph", OutputMode::kAnaglyph},
      {"rows", OutputMode::kRows},
  };
  for (const auto& [name, mode] : modes) {
    SCOPED_TRACE(name);
    CStereoRenderer renderer(kWindow);
    renderer.SetOutputMode(int32_t(mode));
    Flip(renderer, 1);
    EXPECT_EQ(presentedUs(renderer), -1) << "nothing shown yet";
    renderer.SetFrame(timed(40));
    EXPECT_EQ(presentedUs(renderer), -1) << "handed over, not yet shown";
    Flip(renderer, 3);
    EXPECT_EQ(presentedUs(renderer), 40000);
    renderer.SetFrame(timed(80));
    Flip(renderer, 1);
    EXPECT_EQ(presentedUs(renderer), 80000);

    display.FailTextureCreation(FakeDisplay::kAlways);
    renderer.NotifyWindowSizeChanged();  // the textures are made anew, and fail
    Flip(renderer, 1);
    renderer.SetFrame(timed(120));
    Flip(renderer, 2);
    EXPECT_EQ(presentedUs(renderer), 80000) << "the picture that found no texture";
    display.FailTextureCreation(0);
  }
}

TEST_F(RendererOutputTest, ValuesOutsideTheModesAreIgnored) {
  CStereoRenderer renderer(kWindow);
  renderer.SetFrame(SideBySide());
  renderer.SetOutputMode(int32_t(OutputMode::kAnaglyph));
  for (int32_t value : {9, -1, 100, INT32_MIN}) renderer.SetOutputMode(value);
  Flip(renderer, 2);
  EXPECT_EQ(LastPresent().textureId, TextureOfSize(8, 8).id);
  EXPECT_FALSE(renderer.PageFlipped());
}

// Every picture is released exactly once, whichever mode kept it: when a
// newer one arrives, or at the close. After the close the last composed
// picture stays until the device is remade, and a movie texture left with an
// older picture is not shown.
TEST_F(RendererOutputTest, KeptPicturesAreReleasedOnce) {
  std::atomic<int> releases[4] = {0, 0, 0, 0};
  {
    CStereoRenderer renderer(kWindow);
    renderer.SetFrame(SideBySide(&releases[0]));
    Flip(renderer, 1);  // page flip: into the movie texture
    renderer.SetOutputMode(int32_t(OutputMode::kCheckerboard));
    renderer.SetFrame(SideBySide(&releases[1]));
    EXPECT_EQ(releases[0], 1);
    Flip(renderer, 2);
    renderer.SetFrame(SideBySide(&releases[2]));
    EXPECT_EQ(releases[1], 1);
    Flip(renderer, 1);
    renderer.SetFrame(SideBySide(&releases[3]));
    renderer.SetFrame(nullptr);  // closing the movie: the waiting and the kept one go
    EXPECT_EQ(releases[2], 1);
    EXPECT_EQ(releases[3], 1);
    Flip(renderer, 2);
    EXPECT_EQ(LastPresent().textureId, TextureOfSize(40, 30).id);
    renderer.SetOutputMode(int32_t(OutputMode::kPageFlip));
    Flip(renderer, 2);
    EXPECT_EQ(LastPresent().textureId, 0) << "not the first picture, long gone";
    renderer.SetOutputMode(int32_t(OutputMode::kCheckerboard));
    renderer.NotifyWindowSizeChanged();
    Flip(renderer, 2);
    EXPECT_EQ(LastPresent().textureId, 0);
  }
  for (const std::atomic<int>& count : releases) EXPECT_EQ(count, 1);
}

// Without a texture, a lock or a placement the composed picture is not
// drawn: the left view stands in. A composition that failed is not tried
// again on every flip.
TEST_F(RendererOutputTest, AComposedPictureThatCannotBeMadeFallsBackToTheLeftView) {
  struct Case {
    const char* failure;
    std::function<void(FakeDisplay&)> fail;
    size_t textures;  // composed textures asked for
  };
  const Case cases[] = {
      {"texture", [](FakeDisplay& d) { d.FailTextureCreation(FakeDisplay::kAlways, 40, 30); }, 1},
      {"lock", [](FakeDisplay& d) { d.FailLock(FakeDisplay::kAlways, 40, 30); }, 1},
      {"placement", [](FakeDisplay& d) { d.FailPlacement(); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failure);
    CStereoRenderer renderer(kWindow);
    renderer.SetOutputMode(int32_t(OutputMode::kCheckerboard));
    c.fail(display);
    renderer.SetFrame(SideBySide());
    display.ClearLogs();
    for (const FakeDisplay::Present& present : Flip(renderer, 6)) {
      EXPECT_EQ(present.textureId, TextureOfSize(16, 8).id);
      EXPECT_EQ(present.rect, (DisplayRect{0, 0, 8, 8}));
    }
    EXPECT_EQ(CountCalls("CreateTexture 40x30"), c.textures);
    display.FailTextureCreation(0);
    display.FailLock(0);
    display.FailPlacement(0);
  }
}

// Pictures whose views are empty (one pixel wide) or whose rows hold fewer
// than four bytes a pixel are not composed; nothing breaks.
TEST_F(RendererOutputTest, PicturesThatCannotBeComposedDrawNoComposition) {
  struct Case {
    const char* picture;
    int32_t width, height, linesize;
  };
  const Case cases[] = {{"one pixel wide", 1, 8, 4}, {"two bytes a pixel", 8, 4, 16}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.picture);
    CStereoRenderer renderer(kWindow);
    renderer.SetOutputMode(int32_t(OutputMode::kAnaglyph));
    AVFrame* frame = test::MakeSolidFrame(c.width, c.height, kRed);
    frame->linesize[0] = c.linesize;  // rows said to be shorter than the pixels
    renderer.SetFrame(frame);
    display.ClearLogs();
    // The movie's left view stands in (none for a picture one pixel wide).
    const int movie = (Flip(renderer, 1), TextureOfSize(c.width, c.height).id);
    for (const FakeDisplay::Present& present : Flip(renderer, 3)) {
      EXPECT_TRUE(present.textureId == 0 || present.textureId == movie) << present.textureId;
    }
    EXPECT_EQ(CountCalls("CreateTexture"), 2u);  // the movie's and the black one
  }
}

}  // namespace
}  // namespace velmora
