// The stereo renderer on the fake display layer: frame hand-over, textures,
// eye halves and eye modes, device recreation and recovery, the flip rate,
// and the paths without a usable device, texture or frame.
#include "stereo/stereo_renderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <ostream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "fakes/fake_display.h"
#include "support/bgra_frames.h"
#include "support/display_printers.h"

namespace velmora {

namespace {

using namespace std::chrono_literals;
using test::FakeDisplay;
using test::kBlue;
using test::kRed;
using Clock = std::chrono::steady_clock;

// The number shows up as text in the expected log entry "CreateDevice 77", so changing it means
// changing that string too. The tests that need more windows use kWindow + 1 and kWindow + 2.
constexpr uintptr_t kWindow = 77;
// The alpha byte is part of the value because texture pixels are compared with all 32 bits; pixels
// read from the fake's screen are compared with the alpha masked off.
constexpr uint32_t kOpaqueBlack = 0xFF000000u;

// Each test gets its own fixture and with it a fresh fake display, which the renderers reach
// without being handed it. A test drives a renderer through SetFrame and PresentEye, then reads
// back what the fake recorded: textures, presents and the call log. The renderers are locals of
// the test bodies, so they are destroyed before TearDown asks for misuses, and mistakes made while
// closing down are caught as well.
class StereoRendererTest : public ::testing::Test {
 protected:
  void TearDown() override { EXPECT_EQ(display.Misuses(), std::vector<std::string>{}); }

  // The texture of width x height made last (id 0 when there is none).
  FakeDisplay::Texture LastTexture(int32_t width, int32_t height) const {
    // The loop runs to the end instead of stopping at the first match, so the newest texture of
    // that size wins. Released textures and those of earlier renderers in the same test are still
    // listed. The result is a copy: its lock, unlock and share counts are those of the moment, so
    // tests fetch it again after further flips.
    FakeDisplay::Texture found;
    for (const FakeDisplay::Texture& t : display.Textures()) {
      if (t.width == width && t.height == height) found = t;
    }
    return found;
  }

  FakeDisplay::Present LastPresent() const {
    // An empty list is reported as a failure, but the test goes on, so a default Present is
    // returned instead of calling back() on an empty vector, which would be undefined.
    std::vector<FakeDisplay::Present> presents = display.Presents();
    EXPECT_FALSE(presents.empty());
    return presents.empty() ? FakeDisplay::Present{} : presents.back();
  }

  size_t CountCalls(const std::string& prefix) const {
    std::vector<std::string> calls = display.Calls();
    // rfind with position 0 can match only at the start of the string, which makes it a "starts
    // with" test: the prefix "Lock" does not count a call that merely contains the word further
    // on.
    return std::count_if(calls.begin(), calls.end(),
                         [&](const std::string& call) { return call.rfind(prefix, 0) == 0; });
  }

  FakeDisplay display;
};

TEST_F(StereoRendererTest, MakesItsDeviceOnTheWindowAndReleasesEverythingInOrder) {
  // The counters are declared outside the block because the renderer's destructor still releases
  // frames that add to them.
  std::atomic<int> shown{0};
  std::atomic<int> waiting{0};
  {
    CStereoRenderer renderer(kWindow);
    EXPECT_EQ(display.DeviceWindows(), std::vector<uintptr_t>{kWindow});
    renderer.SetFrame(test::MakeSolidFrame(4, 2, kRed, &shown));
    renderer.PresentEye(true);
    EXPECT_EQ(shown, 0) << "kept for a new device";
    renderer.SetFrame(test::MakeSolidFrame(4, 2, kBlue, &waiting));
    EXPECT_EQ(shown, 1) << "the waiting frame takes its place";
    // Clearing the log as the last step in the block leaves only the destructor's calls in it for
    // the comparison below.
    display.ClearLogs();
  }
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(waiting, 1);
  // Closing goes in the reverse order of making: the texture is unbound first, then the movie
  // texture (#2) goes before the black one (#1), then the device, and the system last. The blue
  // frame was never flipped, so it made no texture of its own and is only released.
  EXPECT_EQ(display.Calls(),
            (std::vector<std::string>{"Unbind", "ReleaseTexture #2", "ReleaseTexture #1",
                                      "ReleaseDevice #1", "ReleaseSystem"}));
  EXPECT_EQ(display.LiveTextures(), 0);
  EXPECT_EQ(display.LiveDevices(), 0);
  EXPECT_EQ(display.LiveSystems(), 0);
}

TEST_F(StereoRendererTest, RateIsTheInverseOfTheTimeSinceThePreviousFlip) {
  CStereoRenderer renderer(kWindow);
  EXPECT_EQ(renderer.GetFrequency(), 0);

  // The first flip spans the time since construction; with no frame yet it
  // draws nothing but still presents.
  std::this_thread::sleep_for(200ms);
  // The sleep lasts at least 200 ms, so the rate is at most 1000 / 200 = 5. The lower bound of 1
  // leaves room for a slow machine, up to a whole second between the two moments.
  renderer.PresentEye(false);
  EXPECT_EQ(LastPresent().textureId, 0);
  EXPECT_GE(renderer.GetFrequency(), 1);
  EXPECT_LE(renderer.GetFrequency(), 5);

  // Each present now takes at least 10 ms, which caps the rate at 100; the lower bound of 20
  // tolerates flips of up to 50 ms. Several flips are made so that the last interval runs from one
  // delayed flip to the next and no longer contains the sleep above.
  display.SetPresentDelay(10ms);
  for (int i = 0; i < 5; ++i) renderer.PresentEye(i % 2 == 0);
  EXPECT_GE(renderer.GetFrequency(), 20);
  EXPECT_LE(renderer.GetFrequency(), 100);

  // A pause of more than a second measures 0.
  display.SetPresentDelay(0us);
  std::this_thread::sleep_for(1100ms);
  // The rate is a whole number: 1000 / 1100 is below one and comes out as 0.
  renderer.PresentEye(true);
  EXPECT_EQ(renderer.GetFrequency(), 0);
}

TEST_F(StereoRendererTest, EachEyeGetsItsHalfOfTheFrame) {
  struct Case {
    int32_t width, height, vertical, swap;
    bool leftEye;
    DisplayRect expected;  // empty: nothing is drawn
  };
  // Odd sizes give the spare row or column to the second half: 1081 rows split into 0 to 540 and
  // 540 to 1081, 5 columns into 2 and 3. One column splits into 0 and 1, so the left eye has
  // nothing to draw. The last row shows that a value other than 0 or 1 counts as set: with
  // vertical 7 and swap -1 the right eye gets the top half.
  const Case cases[] = {
      {1920, 2, 0, 0, true, {0, 0, 960, 2}},    {1920, 2, 0, 0, false, {960, 0, 1920, 2}},
      {1920, 2, 0, 1, true, {960, 0, 1920, 2}}, {1920, 2, 0, 1, false, {0, 0, 960, 2}},
      {4, 1081, 1, 0, true, {0, 0, 4, 540}},    {4, 1081, 1, 0, false, {0, 540, 4, 1081}},
      {4, 1081, 1, 1, true, {0, 540, 4, 1081}}, {4, 1081, 1, 1, false, {0, 0, 4, 540}},
      {5, 2, 0, 0, true, {0, 0, 2, 2}},         {5, 2, 0, 0, false, {2, 0, 5, 2}},
      {1, 2, 0, 0, true, {0, 0, 0, 2}},         {1, 2, 0, 0, false, {0, 0, 1, 2}},
      {4, 1081, 7, -1, false, {0, 0, 4, 540}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " vertical " << c.vertical
                                    << " swap " << c.swap << (c.leftEye ? " left" : " right"));
    CStereoRenderer renderer(kWindow);
    renderer.SetVerticalLayout(c.vertical);
    renderer.SetSwapEyes(c.swap);
    // The first half (left or top) red, the second blue.
    const bool vertical = c.vertical != 0;
    // The colours change at the same rounded-down middle as the expected rectangles, so a
    // rectangle that is off by one pixel at the split takes in a pixel of the other colour.
    renderer.SetFrame(test::MakeBgraFrame(c.width, c.height, [&](int32_t x, int32_t y) {
      return (vertical ? y < c.height / 2 : x < c.width / 2) ? kRed : kBlue;
    }));
    renderer.PresentEye(c.leftEye);

    const FakeDisplay::Present present = LastPresent();
    const FakeDisplay::Texture movie = LastTexture(c.width, c.height);
    // Comparing left with right is enough to find the empty rectangle, as the only empty half in
    // the table comes from the picture one pixel wide.
    if (c.expected.left == c.expected.right) {
      EXPECT_EQ(present.textureId, 0);
      continue;
    }
    EXPECT_EQ(present.textureId, movie.id);
    EXPECT_EQ(present.rect, c.expected);
    // The rectangle holds one half, whole: its corners have the half's colour.
    const bool firstHalf = vertical ? c.expected.top < c.height / 2 : c.expected.left < c.width / 2;
    const uint32_t colour = firstHalf ? kRed : kBlue;
    // Right and bottom are exclusive, hence the minus one: for {2, 0, 5, 2} the corners looked at
    // are (2, 0) and (4, 1).
    EXPECT_EQ(movie.Pixel(c.expected.left, c.expected.top), colour);
    EXPECT_EQ(movie.Pixel(c.expected.right - 1, c.expected.bottom - 1), colour);
  }
}

TEST_F(StereoRendererTest, EyeModeShowsBlackToTheEyesItSuppresses) {
  struct Case {
    int32_t mode;
    bool leftShown, rightShown;
  };
  // Mode 0 shows both eyes, 1 only the left and 2 only the right. Values beyond these, negative
  // ones included, show neither eye, and such an eye still gets a present, of the black texture.
  const Case cases[] = {
      {0, true, true}, {1, true, false}, {2, false, true}, {3, false, false}, {-1, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "eye mode " << c.mode);
    CStereoRenderer renderer(kWindow);
    renderer.SetEyeMode(c.mode);
    renderer.SetFrame(test::MakeSideBySideFrame(4, 2, kRed, kBlue));
    renderer.PresentEye(true);
    renderer.PresentEye(false);

    const FakeDisplay::Texture movie = LastTexture(4, 2);
    const FakeDisplay::Texture black = LastTexture(1, 1);
    EXPECT_EQ(black.Pixel(0, 0), kOpaqueBlack);
    const std::vector<FakeDisplay::Present> presents = display.Presents();
    ASSERT_GE(presents.size(), 2u);
    // The fake's list of presents grows over all the cases, so only its last two entries belong to
    // this one, in the order in which the eyes were flipped.
    const FakeDisplay::Present& left = presents[presents.size() - 2];
    const FakeDisplay::Present& right = presents.back();
    EXPECT_EQ(left.textureId, c.leftShown ? movie.id : black.id);
    EXPECT_EQ(left.rect, (c.leftShown ? DisplayRect{0, 0, 2, 2} : DisplayRect{0, 0, 1, 1}));
    EXPECT_EQ(right.textureId, c.rightShown ? movie.id : black.id);
    // The black texture is a single pixel drawn whole, so its rectangle is 1 x 1 whichever eye it
    // stands in for, whereas the right eye's half of the 4 x 2 picture begins at column 2.
    EXPECT_EQ(right.rect, (c.rightShown ? DisplayRect{2, 0, 4, 2} : DisplayRect{0, 0, 1, 1}));
  }
}

TEST_F(StereoRendererTest, UploadCopiesEachRowUpToTheShorterOfLinesizeAndPitch) {
  struct Case {
    int32_t linesize, pitchPadding;
  };
  // 3 pixels make 12 bytes a row; frame padding bytes are 0xEE.
  const Case cases[] = {{12, 0}, {20, 0}, {12, 12}, {20, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "linesize " << c.linesize << " pitch padding " << c.pitchPadding);
    display.SetPitchPadding(c.pitchPadding);
    CStereoRenderer renderer(kWindow);
    // Every pixel carries its own position, so a row or column copied to the wrong place shows up:
    // the pixel at (2, 1) is 0xFF000103.
    const test::PixelFunction pixel = [](int32_t x, int32_t y) {
      return 0xFF000000u | uint32_t(y) << 8 | uint32_t(x + 1);
    };
    AVFrame* frame = test::MakeBgraFrame(3, 2, pixel, nullptr, c.linesize);
    // The bytes are saved before the hand-over, because from SetFrame on the frame belongs to the
    // renderer, which may release it.
    const std::vector<uint8_t> bytes(frame->data[0], frame->data[0] + 2 * c.linesize);
    renderer.SetFrame(frame);
    renderer.PresentEye(true);

    const FakeDisplay::Texture movie = LastTexture(3, 2);
    ASSERT_EQ(movie.pitch, 12 + c.pitchPadding);
    // With linesize 20 and pitch 12, 12 bytes are copied. With linesize 12 and pitch 24 it is 12
    // again, and the other 12 stay zero. With linesize 20 and pitch 16 it is 16, so four bytes of
    // the frame's padding go along. Copying more than the shorter of the two would run past a row
    // of the frame or of the texture.
    const size_t copied = std::min<size_t>(c.linesize, movie.pitch);
    for (size_t y = 0; y < 2; ++y) {
      const uint8_t* row = movie.pixels.data() + y * movie.pitch;
      EXPECT_TRUE(std::equal(row, row + copied, bytes.begin() + y * c.linesize)) << "row " << y;
      EXPECT_TRUE(std::all_of(row + copied, row + movie.pitch, [](uint8_t b) { return b == 0; }))
          << "row " << y;
    }
  }
}

TEST_F(StereoRendererTest, TexturesAreRemadeOnlyWhenTheFrameGeometryChanges) {
  struct Case {
    const char* change;
    int32_t width, height, linesize;
    bool remade;
  };
  // What counts is the whole number of bytes per pixel, not the linesize itself: 18 / 4 is still
  // 4, so the texture is reused, while 32 / 4 is 8 and needs a new one.
  const Case cases[] = {
      {"none", 4, 2, 16, false},           {"padding within a pixel", 4, 2, 18, false},
      {"width", 6, 2, 24, true},           {"height", 4, 3, 16, true},
      {"bytes per pixel", 4, 2, 32, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change);
    CStereoRenderer renderer(kWindow);
    renderer.SetFrame(test::MakeSolidFrame(4, 2, kRed));
    renderer.PresentEye(true);
    const std::vector<FakeDisplay::Texture> first = display.Textures();
    renderer.SetFrame(test::MakeSolidFrame(c.width, c.height, kBlue, nullptr, c.linesize));
    renderer.PresentEye(true);

    std::vector<FakeDisplay::Texture> textures = display.Textures();
    // Textures of earlier cases are still in the list. The first flip of this case added two,
    // black and then movie, so dropping first.size() - 2 entries leaves that pair at the front,
    // followed by the new pair if the textures were remade.
    textures.erase(textures.begin(), textures.begin() + first.size() - 2);
    ASSERT_EQ(textures.size(), c.remade ? 4u : 2u);
    EXPECT_EQ(textures[0].released, c.remade);  // black
    EXPECT_EQ(textures[1].released, c.remade);  // movie
    const FakeDisplay::Texture& movie = textures.back();
    EXPECT_EQ(movie.width, c.width);
    EXPECT_EQ(movie.height, c.height);
    EXPECT_EQ(movie.Pixel(c.width - 1, c.height - 1), kBlue);
    EXPECT_EQ(LastPresent().textureId, movie.id);
    if (c.remade) {
      EXPECT_EQ(textures[2].Pixel(0, 0), kOpaqueBlack);
    }
  }
}

TEST_F(StereoRendererTest, ANewerFrameReplacesTheOneWaitingAndEachIsReleasedOnce) {
  std::atomic<int> first{0};
  std::atomic<int> second{0};
  {
    CStereoRenderer renderer(kWindow);
    renderer.SetFrame(test::MakeSolidFrame(4, 2, kRed, &first));
    renderer.SetFrame(test::MakeSolidFrame(4, 2, kBlue, &second));
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0);
    renderer.PresentEye(true);
    EXPECT_EQ(second, 0) << "kept, to be shown again on a new device";
    const FakeDisplay::Texture movie = LastTexture(4, 2);
    // A single unlock after the flip shows that only the second frame was uploaded; the first was
    // let go by the second SetFrame without reaching a texture.
    EXPECT_EQ(movie.unlocks, 1);
    EXPECT_EQ(movie.Pixel(0, 0), kBlue);
  }
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 1);
}

TEST_F(StereoRendererTest, NullFrameDiscardsTheWaitingOneAndTheLastPictureStays) {
  CStereoRenderer renderer(kWindow);
  renderer.SetFrame(test::MakeSolidFrame(4, 2, kRed));
  renderer.PresentEye(true);
  std::atomic<int> discarded{0};
  renderer.SetFrame(test::MakeSolidFrame(4, 2, kBlue, &discarded));
  renderer.SetFrame(nullptr);
  EXPECT_EQ(discarded, 1);

  display.ClearLogs();
  renderer.PresentEye(false);
  // Without a lock nothing was written to the texture, so this flip draws what the earlier upload
  // left there. The discarded frame had the same size, so only the pixel's colour can tell the two
  // apart.
  EXPECT_EQ(CountCalls("Lock"), 0u);
  const FakeDisplay::Texture movie = LastTexture(4, 2);
  EXPECT_EQ(LastPresent().textureId, movie.id);
  EXPECT_EQ(movie.Pixel(3, 1), kRed);
}

TEST_F(StereoRendererTest, WindowSizeChangeRemakesTheDeviceAfterThePresent) {
  CStereoRenderer renderer(kWindow);
  renderer.SetFrame(test::MakeSolidFrame(4, 2, kRed));
  renderer.PresentEye(true);
  renderer.NotifyWindowSizeChanged();
  display.ClearLogs();
  renderer.PresentEye(false);

  // The flip that finds the notice still draws from the old device's texture; the device is
  // replaced only after that present.
  EXPECT_EQ(LastPresent().textureId, LastTexture(4, 2).id);
  std::vector<std::string> calls = display.Calls();
  auto present = std::find(calls.begin(), calls.end(), "Present");
  ASSERT_NE(present, calls.end());
  // The back buffer's surface and the textures go before the device that made them, and the old
  // device goes before the new one is made on the same window. The system is kept, as no release
  // of it appears. ReleaseThread comes last, once the new device exists, so that another thread
  // may make the next flip.
  EXPECT_EQ(std::vector<std::string>(present + 1, calls.end()),
            (std::vector<std::string>{"ReleaseSurface", "Unbind", "ReleaseTexture #2",
                                      "ReleaseTexture #1", "ReleaseDevice #1", "CreateDevice 77",
                                      "ReleaseThread"}));

  // The last picture goes up again on the new device without a new frame,
  // so a paused movie stays in view; the notice is used up.
  renderer.PresentEye(true);
  EXPECT_EQ(display.DevicesCreated(), 2);
  const FakeDisplay::Texture again = LastTexture(4, 2);
  EXPECT_EQ(again.deviceId, 2);
  EXPECT_EQ(again.unlocks, 1);
  EXPECT_EQ(again.Pixel(3, 1), kRed);
  EXPECT_EQ(LastPresent().textureId, again.id);
  display.ClearLogs();
  renderer.PresentEye(false);
  EXPECT_EQ(CountCalls("Lock"), 0u) << "uploaded once per device";
  renderer.SetFrame(test::MakeSolidFrame(4, 2, kBlue));
  renderer.PresentEye(true);
  const FakeDisplay::Texture movie = LastTexture(4, 2);
  EXPECT_EQ(movie.deviceId, 2);
  EXPECT_EQ(movie.Pixel(0, 0), kBlue);
  EXPECT_EQ(LastPresent().textureId, movie.id);
}

// The picture kept for a new device goes with the next frame, and with the
// null frame of a close: a closed movie is not shown again after a resize.
TEST_F(StereoRendererTest, KeptPictureIsReleasedOnceAndNotShownAgainAfterClose) {
  std::atomic<int> red{0};
  std::atomic<int> blue{0};
  CStereoRenderer renderer(kWindow);
  renderer.SetFrame(test::MakeSolidFrame(4, 2, kRed, &red));
  renderer.PresentEye(true);
  renderer.SetFrame(test::MakeSolidFrame(4, 2, kBlue, &blue));
  EXPECT_EQ(red, 1);
  renderer.PresentEye(true);
  renderer.SetFrame(nullptr);
  EXPECT_EQ(blue, 1);
  renderer.PresentEye(true);
  EXPECT_EQ(LastPresent().textureId, LastTexture(4, 2).id) << "the texture still shows it";
  renderer.NotifyWindowSizeChanged();
  renderer.PresentEye(true);
  // The flip before this one still drew on the old device and then remade it. This is the first on
  // the new device, and with no kept picture to upload it presents without a texture.
  renderer.PresentEye(false);
  EXPECT_EQ(LastPresent().textureId, 0);
  EXPECT_EQ(red, 1);
  EXPECT_EQ(blue, 1);
}

// Where the texture can show the kept picture's own pixels, it holds them
// instead of a copy: each picture once, in the frame the engine handed over,
// held by its texture until the next one is shown, and again by the texture
// of a device made anew.
TEST_F(StereoRendererTest, TheTextureSharesTheKeptPictureInsteadOfCopyingIt) {
  display.AcceptShares();
  std::atomic<int> red{0};
  std::atomic<int> blue{0};
  {
    CStereoRenderer renderer(kWindow);
    renderer.SetFrame(test::MakeSideBySideFrame(4, 2, kRed, kBlue, &red));
    renderer.PresentEye(true);
    FakeDisplay::Texture movie = LastTexture(4, 2);
    EXPECT_EQ(movie.shares, 1);
    EXPECT_EQ(movie.locks, 0) << "no copy of its own";
    EXPECT_TRUE(movie.sharing);
    // Both eyes are drawn from the one shared picture, first its red left half and then its blue
    // right half. The mask drops the alpha, which the screen's pixels do not have.
    EXPECT_EQ(display.Screen(kWindow).pixels.front(), kRed & 0xFFFFFFu);
    renderer.PresentEye(false);
    EXPECT_EQ(display.Screen(kWindow).pixels.front(), kBlue & 0xFFFFFFu);

    renderer.SetFrame(test::MakeSolidFrame(4, 2, kBlue, &blue));
    // This differs from the copying path, where handing over a newer frame already releases the
    // kept one. Here the texture has its own hold on the pixels, which ends only when it takes the
    // next picture.
    EXPECT_EQ(red, 0) << "still shown by the texture";
    renderer.PresentEye(true);
    EXPECT_EQ(red, 1) << "let go once the next picture is shown";
    movie = LastTexture(4, 2);
    EXPECT_EQ(movie.shares, 2);
    EXPECT_EQ(movie.Pixel(0, 0), kBlue);

    // A device made anew shows the kept picture again, shared again.
    renderer.NotifyWindowSizeChanged();
    // Two flips are needed: the first presents on the old device and then remakes it, the second
    // uploads the kept picture to the new one.
    renderer.PresentEye(false);
    renderer.PresentEye(true);
    movie = LastTexture(4, 2);
    EXPECT_EQ(movie.deviceId, 2);
    EXPECT_EQ(movie.shares, 1);
    EXPECT_EQ(movie.locks, 0);
    EXPECT_EQ(LastPresent().textureId, movie.id);

    // After the close's null frame the texture goes on showing the last
    // picture, so it still holds it.
    renderer.SetFrame(nullptr);
    renderer.PresentEye(true);
    EXPECT_EQ(LastPresent().textureId, movie.id);
    EXPECT_EQ(blue, 0);
  }
  EXPECT_EQ(red, 1);
  EXPECT_EQ(blue, 1);
  EXPECT_EQ(display.LiveTextures(), 0);
}

// A frame whose rows are not all inside a buffer of its own is copied: the
// texture could not hold them.
TEST_F(StereoRendererTest, AFrameWithoutItsRowsInItsBufferIsCopiedNotShared) {
  display.AcceptShares();
  // Declared before the renderer so that the borrowed pixels outlive it; no frame buffer owns
  // them. Eight values make up the 4 x 2 picture.
  std::vector<uint32_t> pixels(8, test::kGreen);
  {
    CStereoRenderer renderer(kWindow);
    // The buffer said to end after the first row.
    AVFrame* shortBuffer = test::MakeSolidFrame(4, 2, kRed);
    // Two rows of 4 pixels at 4 bytes each need 32 bytes, so a size of 16 covers the first row
    // only, although the memory behind it really holds both.
    shortBuffer->buf[0]->size = 16;
    renderer.SetFrame(shortBuffer);
    renderer.PresentEye(true);
    FakeDisplay::Texture movie = LastTexture(4, 2);
    EXPECT_EQ(movie.shares, 0);
    EXPECT_EQ(movie.locks, 1);
    EXPECT_EQ(movie.Pixel(3, 1), kRed);

    // No buffer: the pixels belong to someone else.
    AVFrame* borrowed = av_frame_alloc();
    borrowed->format = AV_PIX_FMT_BGRA;
    borrowed->width = 4;
    borrowed->height = 2;
    borrowed->linesize[0] = 16;
    borrowed->data[0] = reinterpret_cast<uint8_t*>(pixels.data());
    renderer.SetFrame(borrowed);
    renderer.PresentEye(true);
    movie = LastTexture(4, 2);
    EXPECT_EQ(movie.shares, 0);
    // The count has gone from 1 to 2 because the second picture has the same geometry and is
    // copied into the same texture.
    EXPECT_EQ(movie.locks, 2);
    EXPECT_EQ(movie.Pixel(3, 1), test::kGreen);
  }
}

TEST_F(StereoRendererTest, LostDeviceIsPolledUntilUsableAndRemadeWhenItNeedsAReset) {
  using R = DisplayResult;
  struct Case {
    std::vector<R> answers;
    bool remade;
    size_t questions;
  };
  // In each row the device is asked once more than there are scripted answers. Only
  // kDeviceNotReset leads to a new device; after kOk the old one goes on with its textures.
  const Case cases[] = {
      {{R::kDeviceLost, R::kDeviceLost, R::kDeviceNotReset}, true, 4},
      {{R::kDeviceNotReset}, true, 2},
      {{R::kDeviceLost, R::kOk}, false, 3},
      {{R::kOk}, false, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.answers.size() << " answers, remade " << c.remade);
    // Taken before the renderer is constructed, so its first device counts as one and a remade
    // device makes it two.
    const int devicesBefore = display.DevicesCreated();
    CStereoRenderer renderer(kWindow);
    renderer.SetFrame(test::MakeSolidFrame(4, 2, kRed));
    renderer.PresentEye(true);
    display.ScriptPresents({R::kDeviceLost});
    display.ScriptCooperativeLevel(c.answers);
    display.ClearLogs();
    renderer.PresentEye(false);

    EXPECT_EQ(CountCalls("TestCooperativeLevel"), c.questions);
    EXPECT_EQ(display.DevicesCreated() - devicesBefore, c.remade ? 2 : 1);
    // A device made anew shows the last picture again at once.
    renderer.PresentEye(true);
    const FakeDisplay::Texture movie = LastTexture(4, 2);
    EXPECT_EQ(movie.deviceId, display.DevicesCreated());
    EXPECT_EQ(movie.Pixel(0, 0), kRed);
    EXPECT_EQ(LastPresent().textureId, movie.id);
  }
}

TEST_F(StereoRendererTest, LostDeviceWaitEndsWhenTheLoopIsStopped) {
  CStereoRenderer renderer(kWindow);
  std::atomic<bool> running{true};
  renderer.SetCancelFlag(&running);
  display.ScriptPresents({DisplayResult::kDeviceLost});
  // One scripted answer is enough to keep the flip waiting: it has to be still polling 100 ms
  // later, which the timeout below checks.
  display.ScriptCooperativeLevel({DisplayResult::kDeviceLost});

  auto flip = std::async(std::launch::async, [&] { renderer.PresentEye(true); });
  EXPECT_EQ(flip.wait_for(100ms), std::future_status::timeout);
  // Clearing the flag is the only thing that changes, so the flip's return is due to it. The
  // device count afterwards shows that giving up the wait does not remake the device.
  running = false;
  EXPECT_EQ(flip.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(display.DevicesCreated(), 1);
  display.ScriptCooperativeLevel({DisplayResult::kOk});  // lets a stuck flip end
  flip.wait();
}

TEST_F(StereoRendererTest, WithoutADisplayFlipsTakeARefreshAndCreationIsRetried) {
  struct Case {
    const char* missing;
    bool system;
  };
  for (const Case& c : {Case{"system", true}, Case{"device", false}}) {
    SCOPED_TRACE(c.missing);
    if (c.system) display.FailSystemCreation();
    if (!c.system) display.FailDeviceCreation();
    const int devicesBefore = display.DevicesCreated();
    const size_t presentsBefore = display.PresentCount();
    std::atomic<int> releases{0};
    CStereoRenderer renderer(kWindow);
    renderer.SetFrame(test::MakeSolidFrame(4, 2, kRed, &releases));

    const Clock::time_point start = Clock::now();
    renderer.PresentEye(true);
    renderer.PresentEye(false);
    // Two refreshes come to about 33 ms; the bound is set lower to allow for timer rounding.
    // Without this wait a loop of flips would spin at full speed while there is nothing to present
    // on.
    EXPECT_GE(Clock::now() - start, 25ms);  // two refreshes of 16.7 ms
    EXPECT_EQ(display.PresentCount(), presentsBefore);
    EXPECT_EQ(releases, 0);  // the frame waits for a device

    display.FailSystemCreation(0);
    display.FailDeviceCreation(0);
    renderer.PresentEye(true);  // too soon to try again
    EXPECT_EQ(display.DevicesCreated(), devicesBefore);
    // Long enough for the renderer to be willing to try again. The next flip then does everything
    // at once: it makes the device, uploads the frame that has been waiting since before the
    // failure, and presents it.
    std::this_thread::sleep_for(550ms);
    renderer.PresentEye(true);
    EXPECT_EQ(display.DevicesCreated(), devicesBefore + 1);
    EXPECT_EQ(releases, 0) << "uploaded, and kept for a new device";
    const FakeDisplay::Texture movie = LastTexture(4, 2);
    EXPECT_EQ(LastPresent().textureId, movie.id);
    EXPECT_EQ(movie.Pixel(0, 0), kRed);
  }
}

TEST_F(StereoRendererTest, FlipsThatShowNothingStillTakeARefresh) {
  struct Case {
    const char* failure;
    bool backBuffer;
  };
  // Set before the renderers are made. At 50 Hz a refresh lasts 20 ms, and the check for at least
  // 15 ms leaves some slack.
  display.SetRefreshRate(50);  // 20 ms
  for (const Case& c : {Case{"no back buffer", true}, Case{"failed present", false}}) {
    SCOPED_TRACE(c.failure);
    CStereoRenderer renderer(kWindow);
    const size_t presentsBefore = display.PresentCount();
    if (c.backBuffer) display.FailBackBuffer(1);
    if (!c.backBuffer) display.ScriptPresents({DisplayResult::kFailed});
    const Clock::time_point start = Clock::now();
    renderer.PresentEye(true);
    EXPECT_GE(Clock::now() - start, 15ms);
    // The fake counts a present that fails, but without a back buffer the flip never gets as far
    // as presenting. The second flip succeeds in both cases and adds one to either count.
    EXPECT_EQ(display.PresentCount(), presentsBefore + (c.backBuffer ? 0 : 1));
    if (c.backBuffer) {
      EXPECT_EQ(renderer.GetFrequency(), 0);  // not measured
    }
    renderer.PresentEye(false);
    EXPECT_EQ(display.PresentCount(), presentsBefore + (c.backBuffer ? 1 : 2));
  }
}

TEST_F(StereoRendererTest, FailedMovieTextureIsTriedAgainWithTheNextFrame) {
  CStereoRenderer renderer(kWindow);
  // Only one creation fails, and only at 4 x 2, so the black texture is not affected and the next
  // frame finds creation working again.
  display.FailTextureCreation(1, 4, 2);
  std::atomic<int> releases{0};
  renderer.SetFrame(test::MakeSolidFrame(4, 2, kRed, &releases));
  renderer.PresentEye(true);
  // A frame that found no texture is let go at once instead of being kept, which is why a new
  // frame is needed for the next try.
  EXPECT_EQ(releases, 1);
  EXPECT_EQ(LastTexture(4, 2).id, 0);
  EXPECT_EQ(LastPresent().textureId, 0);

  renderer.SetFrame(test::MakeSolidFrame(4, 2, kBlue));
  renderer.PresentEye(true);
  const FakeDisplay::Texture movie = LastTexture(4, 2);
  EXPECT_EQ(LastPresent().textureId, movie.id);
  EXPECT_EQ(movie.Pixel(0, 0), kBlue);
}

TEST_F(StereoRendererTest, FailedLockSkipsTheCopy) {
  struct Case {
    const char* texture;
    int32_t width, height;
  };
  for (const Case& c : {Case{"movie", 4, 2}, Case{"black", 1, 1}}) {
    SCOPED_TRACE(c.texture);
    CStereoRenderer renderer(kWindow);
    renderer.SetEyeMode(1);  // the right eye sees the black texture
    display.FailLock(1, c.width, c.height);
    std::atomic<int> releases{0};
    renderer.SetFrame(test::MakeSolidFrame(4, 2, kRed, &releases));
    renderer.PresentEye(true);
    renderer.PresentEye(false);
    // A picture that did not reach the movie texture is not kept.
    EXPECT_EQ(releases, c.width == 4 ? 1 : 0);

    const FakeDisplay::Texture failed = LastTexture(c.width, c.height);
    // A texture that could not be locked must not be unlocked or written to. It is still the one
    // drawn, as the presents checked below carry its id, with the zero pixels it was made with.
    EXPECT_EQ(failed.unlocks, 0);
    EXPECT_EQ(failed.Pixel(0, 0), 0u);  // left as it was made
    const std::vector<FakeDisplay::Present> presents = display.Presents();
    ASSERT_GE(presents.size(), 2u);
    EXPECT_EQ(presents[presents.size() - 2].textureId, LastTexture(4, 2).id);
    EXPECT_EQ(presents.back().textureId, LastTexture(1, 1).id);
  }
}

TEST_F(StereoRendererTest, FramesWithoutAPictureAreDroppedAndTheLastPictureStays) {
  struct Case {
    const char* fault;
    std::function<void(AVFrame*)> spoil;
  };
  const Case cases[] = {
      {"zero width", [](AVFrame* f) { f->width = 0; }},
      {"zero height", [](AVFrame* f) { f->height = 0; }},
      {"negative width", [](AVFrame* f) { f->width = -4; }},
      {"no pixels", [](AVFrame* f) { f->data[0] = nullptr; }},
      {"zero linesize", [](AVFrame* f) { f->linesize[0] = 0; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    CStereoRenderer renderer(kWindow);
    renderer.SetFrame(test::MakeSolidFrame(4, 2, kRed));
    renderer.PresentEye(true);
    const size_t texturesBefore = display.Textures().size();

    std::atomic<int> releases{0};
    AVFrame* frame = test::MakeSolidFrame(4, 2, kBlue, &releases);
    // The frame is sound and of the same size as the first until it is spoiled, so the one fault
    // alone keeps it from being uploaded.
    c.spoil(frame);
    display.ClearLogs();
    renderer.SetFrame(frame);
    renderer.PresentEye(true);
    EXPECT_EQ(releases, 1);
    // No texture is added even where the spoiled size differs from the current one: the frame is
    // turned down before its geometry can cause a remake.
    EXPECT_EQ(display.Textures().size(), texturesBefore);
    EXPECT_EQ(CountCalls("Lock"), 0u);
    const FakeDisplay::Texture movie = LastTexture(4, 2);
    EXPECT_EQ(LastPresent().textureId, movie.id);
    EXPECT_EQ(movie.Pixel(0, 0), kRed);
  }
}

// A window takes one device at a time: a second renderer on it draws
// nothing, flips at the refresh and retries, and takes the window once the
// first renderer's device is gone. Other windows are not held up, nor is a
// window whose device could not be made.
TEST_F(StereoRendererTest, AWindowTakesOneDeviceAtATime) {
  // Held by pointer so that it can be destroyed in the middle of the test, which frees the window
  // for the second renderer.
  auto first = std::make_unique<CStereoRenderer>(kWindow);
  CStereoRenderer other(kWindow + 1);
  std::atomic<int> releases{0};
  CStereoRenderer second(kWindow);
  EXPECT_EQ(display.DeviceWindows(), (std::vector<uintptr_t>{kWindow, kWindow + 1}));
  first->SetFrame(test::MakeSolidFrame(4, 2, kRed));
  // The picture is 8 wide, not 4, so that the second renderer's texture can be told from the first
  // one's by its size.
  second.SetFrame(test::MakeSolidFrame(8, 2, kBlue, &releases));

  const Clock::time_point start = Clock::now();
  while (Clock::now() - start < 600ms) {  // past the retry interval
    first->PresentEye(true);
    second.PresentEye(true);
  }
  EXPECT_EQ(display.DevicesCreated(), 2);
  EXPECT_EQ(releases, 0);  // the second renderer's frame waits for a device
  EXPECT_EQ(second.GetFrequency(), 0);
  const int firstMovie = LastTexture(4, 2).id;
  // The renderer on the other window is never flipped, so every present recorded so far has to
  // come from the first renderer's device.
  for (const FakeDisplay::Present& present : display.Presents()) {
    EXPECT_EQ(present.deviceId, 1);
    EXPECT_EQ(present.textureId, firstMovie);
  }

  first.reset();
  std::this_thread::sleep_for(550ms);
  second.PresentEye(true);
  EXPECT_EQ(display.DevicesCreated(), 3);
  EXPECT_EQ(releases, 0) << "uploaded, and kept for a new device";
  EXPECT_EQ(LastPresent().textureId, LastTexture(8, 2).id);
  EXPECT_EQ(LastTexture(8, 2).Pixel(0, 0), kBlue);

  // A creation that fails leaves the window free for the next one.
  display.FailDeviceCreation(1);
  auto failed = std::make_unique<CStereoRenderer>(kWindow + 2);
  CStereoRenderer next(kWindow + 2);
  // The list of windows records attempts, so kWindow + 2 appears twice, while DevicesCreated
  // counts successes only. Three devices are live at the end: those of the other, the second and
  // the next renderer, the first one's being gone.
  EXPECT_EQ(display.DeviceWindows(),
            (std::vector<uintptr_t>{kWindow, kWindow + 1, kWindow, kWindow + 2, kWindow + 2}));
  EXPECT_EQ(display.DevicesCreated(), 4);
  EXPECT_EQ(display.LiveDevices(), 3);
}

// A creation that throws (in the constructor, or when a flip remakes the
// device) leaves the window free: the next renderer there gets its device.
TEST_F(StereoRendererTest, ADeviceCreationThatThrowsLeavesTheWindowFree) {
  display.ThrowOnDeviceCreation(1);
  // No destructor runs for an object whose constructor threw, so the claim on the window has to be
  // given up while the exception leaves the constructor.
  EXPECT_THROW(CStereoRenderer thrown(kWindow), std::runtime_error);
  {
    CStereoRenderer next(kWindow);
    EXPECT_EQ(display.LiveDevices(), 1);
    next.NotifyWindowSizeChanged();
    display.ThrowOnDeviceCreation(1);
    EXPECT_THROW(next.PresentEye(true), std::runtime_error);
    // The old device was released before the new one was asked for, so after the throw there is
    // none. The renderer itself still exists, yet it no longer holds the window, and another can
    // take it.
    EXPECT_EQ(display.LiveDevices(), 0);
    CStereoRenderer other(kWindow);
    EXPECT_EQ(display.LiveDevices(), 1);
  }
  EXPECT_EQ(display.DevicesCreated(), 2);
  EXPECT_EQ(display.LiveDevices(), 0);
}

// Made on one thread, flipped (and remade) on another, fed from a third and
// destroyed on the first: the fake reports any use by a thread that was not
// handed the device.
TEST_F(StereoRendererTest, DeviceIsHandedOverBetweenThreads) {
  auto renderer = std::make_unique<CStereoRenderer>(kWindow);
  // Each thread is joined before the next one starts, so calls never overlap; what is tested is
  // the change of thread between them. TearDown's check for misuses is what fails if a device is
  // used on a thread it was not handed to.
  std::thread([&] { renderer->SetFrame(test::MakeSolidFrame(4, 2, kRed)); }).join();
  std::thread([&] {
    renderer->PresentEye(true);
    renderer->NotifyWindowSizeChanged();
    renderer->PresentEye(false);
  }).join();
  std::thread([&] { renderer->SetFrame(test::MakeSolidFrame(4, 2, kBlue)); }).join();
  std::thread([&] { renderer->PresentEye(true); }).join();
  // One device was made by the constructor on this thread and one by the remake on a flipping
  // thread. The last flip ran on yet another thread, and the reset below releases the second
  // device here.
  EXPECT_EQ(display.DevicesCreated(), 2);
  EXPECT_EQ(LastPresent().textureId, LastTexture(4, 2).id);
  renderer.reset();
  EXPECT_EQ(display.LiveDevices(), 0);
}

}  // namespace
}  // namespace velmora
