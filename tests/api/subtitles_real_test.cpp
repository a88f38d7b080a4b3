// Subtitles through the public functions, as they reach the window: over the
// real display backend (SDL on an X11 window under Xvfb, Direct3D 9 on a
// Win32 window under Wine) and the fake alike. The fixtures' pictures are
// black with their number at the top left (media/fixtures.h), so that the
// subtitle is all that shows and the picture it lies in can be told.
#include <gtest/gtest.h>
#include <velmora/velmora.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "fakes/fake_display.h"
#include "media/fixtures.h"
#include "support/display_screen.h"
#include "support/subtitle_pixels.h"

namespace velmora::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

using Backend = DisplayBackend;
constexpr auto Name = DisplayBackendName;

constexpr uintptr_t kFakeWindow = 73;
// A window of one eye's shape for the fixtures' views (320x180 shown at
// 640x180, or 640x180 full).
constexpr int32_t kWidth = 640;
constexpr int32_t kHeight = 180;

std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

class Subtitles : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
#if !defined(_WIN32)
    if (GetParam() == Backend::kReal && !std::getenv("DISPLAY")) {
      GTEST_SKIP() << "needs an X display (scripts/test runs Xvfb)";
    }
#endif
    screen = std::make_unique<DisplayScreen>(
        GetParam() == Backend::kFake, DisplayPlacement{40, 50, kWidth, kHeight}, kFakeWindow, 2ms);
    ASSERT_TRUE(screen->Ready());
  }

  void TearDown() override {
    if (handle) {
      VelmoraStereoStop(handle);
      VelmoraDispose(handle);
    }
    if (screen && screen->Fake()) {
      EXPECT_EQ(screen->Fake()->Misuses(), std::vector<std::string>{});
    }
  }

  // The movie opened paused with the stereo display running, in place of
  // the one before: picture 10 is on the window (not the last one's).
  void Open(const std::string& movie, int32_t output, bool vertical = false) {
    ASSERT_FALSE(movie.empty());
    if (handle) {
      VelmoraStereoStop(handle);
      VelmoraDispose(handle);
      handle = nullptr;
    }
    handle = VelmoraCreateNew(screen->Id());
    ASSERT_NE(handle, nullptr);
    VelmoraStereoVerticalLR(handle, vertical ? 1 : 0);
    VelmoraStereoSetOutputMode(handle, output);
    const std::u16string path = Wide(movie);
    VelmoraPlayerOpen(handle, reinterpret_cast<const VelmoraChar*>(path.c_str()));
    ASSERT_EQ(VelmoraPlayerIsOpened(handle), 1);
    VelmoraStereoStart(handle);
    if (output != VELMORA_OUTPUT_ANAGLYPH) {
      ASSERT_EQ(PictureNumber(SeekTo(400, 10)), 10);
    }
  }

  WindowPixels Capture() {
    WindowPixels window{kWidth, kHeight, screen->Capture()};
    if (window.pixels.size() != size_t(kWidth) * kHeight)
      window.pixels.assign(size_t(kWidth) * kHeight, 0);
    return window;
  }

  // Captures until `shows` holds for the window (at most 5 s); the last capture.
  WindowPixels WaitFor(const std::function<bool(const WindowPixels&)>& shows) {
    WindowPixels window;
    for (const Clock::time_point end = Clock::now() + 5s; Clock::now() < end;) {
      window = Capture();
      if (shows(window)) break;
      std::this_thread::sleep_for(15ms);
    }
    return window;
  }

  // Seeks (paused) and waits for picture `number` on the window.
  WindowPixels SeekTo(int64_t ms, int32_t number) {
    VelmoraPlayerSeek(handle, ms);
    return WaitFor([number](const WindowPixels& w) { return PictureNumber(w) == number; });
  }

  std::unique_ptr<DisplayScreen> screen;
  VelmoraHandle handle = nullptr;
};

const auto kWholeLeft = [](const WindowPixels& w, const PixelKind& kind) {
  return BoxOf(w, kind, 0, w.width / 2);
};
const auto kWholeRight = [](const WindowPixels& w, const PixelKind& kind) {
  PixelBox box = BoxOf(w, kind, w.width / 2, w.width);
  if (!box.Empty()) {
    box.x0 -= w.width / 2;
    box.x1 -= w.width / 2;
  }
  return box;
};

// Side by side on the window (output 6), each half is one eye's view: the
// text sits at the same place of both at depth 0, and the depth moves the
// left eye's copy right and the right eye's left, by half the disparity
// each (thousandths of the view's 320 pixels).
TEST_P(Subtitles, BothEyesShowTheTextAtOnePlaceMovedApartByTheDepth) {
  Open(SubtitledHalfSideBySideMkv(), VELMORA_OUTPUT_SIDE_BY_SIDE);
  ASSERT_EQ(VelmoraPlayerGetNumberOfSubtitleTracks(handle), 2);
  EXPECT_EQ(VelmoraPlayerGetSubtitleTrack(handle), -1) << "none shown after the open";
  ASSERT_EQ(VelmoraPlayerSetSubtitleTrack(handle, 0), 1);
  // 1.5 s lies in "HELLO" (1.02 to 2.02 s), whose packet comes before the
  // key frame the seek reads from.
  const WindowPixels flat = SeekTo(1500, 38);
  const PixelBox left = kWholeLeft(flat, IsBright);
  const PixelBox right = kWholeRight(flat, IsBright);
  ASSERT_FALSE(left.Empty()) << "no text in the left eye's view";
  ASSERT_FALSE(right.Empty()) << "no text in the right eye's view";
  EXPECT_NEAR(left.x0, right.x0, 1) << left << " " << right;
  EXPECT_NEAR(left.y0, right.y0, 1) << left << " " << right;
  EXPECT_NEAR(left.Width(), right.Width(), 1);
  EXPECT_NEAR((left.x0 + left.x1) / 2, kWidth / 4, 6) << "centred in the view: " << left;
  EXPECT_GT(left.y0, kHeight / 2) << "at the bottom: " << left;

  struct Case {
    int32_t permille;
    int32_t leftMove, rightMove;  // pixels of the view (and of the window's half)
  };
  // 40 thousandths of 320 pixels: 12.8, 13 pixels apart; the clamp at 50: 16.
  const Case cases[] = {{40, 7, -6}, {-40, -7, 6}, {1000, 8, -8}, {0, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.permille);
    VelmoraStereoSetSubtitleDepth(handle, c.permille);
    // Laid anew into the paused picture.
    const WindowPixels moved = WaitFor([&](const WindowPixels& w) {
      const PixelBox l = kWholeLeft(w, IsBright);
      return !l.Empty() && std::abs(l.x0 - (left.x0 + c.leftMove)) <= 1;
    });
    EXPECT_NEAR(kWholeLeft(moved, IsBright).x0, left.x0 + c.leftMove, 1);
    EXPECT_NEAR(kWholeRight(moved, IsBright).x0, right.x0 + c.rightMove, 1);
    EXPECT_EQ(PictureNumber(moved), 38) << "the same picture";
  }
}

// A half view's subtitle is laid out squeezed with it: stretched over the
// window it is as wide as that of a full view in the same window.
TEST_P(Subtitles, ASqueezedViewsTextReadsAtItsNormalWidth) {
  struct Case {
    const char* name;
    std::string movie;
    bool vertical;
  };
  const Case cases[] = {
      {"full side by side", SubtitledFullSideBySideMkv(), false},
      {"half side by side", SubtitledHalfSideBySideMkv(), false},
      {"half top/bottom", SubtitledHalfSideBySideMkv(), true},
  };
  std::vector<PixelBox> boxes;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Open(c.movie, VELMORA_OUTPUT_EYE, c.vertical);
    ASSERT_EQ(VelmoraPlayerSetSubtitleTrack(handle, 0), 1);
    const WindowPixels shown = SeekTo(1500, 38);
    boxes.push_back(BoxOf(shown, IsBright, 0, kWidth));
    ASSERT_FALSE(boxes.back().Empty());
  }
  const PixelBox& full = boxes[0];
  for (size_t i = 1; i < boxes.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_NEAR(boxes[i].Width(), full.Width(), full.Width() / 20 + 2) << boxes[i] << " " << full;
    EXPECT_NEAR(boxes[i].Height(), full.Height(), full.Height() / 10 + 2)
        << boxes[i] << " " << full;
  }
}

// Red/cyan: at depth 0 the two copies cover each other (white); with depth
// the left eye's copy (red) lies right of the right eye's (cyan).
TEST_P(Subtitles, AnaglyphShowsTheDisparity) {
  Open(SubtitledHalfSideBySideMkv(), VELMORA_OUTPUT_ANAGLYPH);
  ASSERT_EQ(VelmoraPlayerSetSubtitleTrack(handle, 0), 1);
  // The picture's number is red/cyan too: the text tells the picture.
  VelmoraPlayerSeek(handle, 1500);
  const WindowPixels flat =
      WaitFor([](const WindowPixels& w) { return BoxOf(w, IsBright, 0, kWidth).count > 20; });
  ASSERT_FALSE(BoxOf(flat, IsBright, 0, kWidth).Empty());
  EXPECT_LT(BoxOf(flat, IsRedOnly, 0, kWidth).count, 10);
  EXPECT_LT(BoxOf(flat, IsCyanOnly, 0, kWidth).count, 10);
  VelmoraStereoSetSubtitleDepth(handle, 40);
  const WindowPixels deep =
      WaitFor([](const WindowPixels& w) { return BoxOf(w, IsRedOnly, 0, kWidth).count > 20; });
  const PixelBox red = BoxOf(deep, IsRedOnly, 0, kWidth);
  const PixelBox cyan = BoxOf(deep, IsCyanOnly, 0, kWidth);
  ASSERT_FALSE(red.Empty());
  ASSERT_FALSE(cyan.Empty());
  // 13 pixels of the view apart, 26 on the window (stretched twice across).
  EXPECT_NEAR((red.x0 + red.x1) - (cyan.x0 + cyan.x1), 2 * 26, 6) << red << " " << cyan;
}

// Picture subtitles: a flat one lies scaled into each eye's view; one made
// for the stereo frame (a copy in each half) is shown as it stands, one copy
// per eye, not doubled; the host forces either reading.
TEST_P(Subtitles, PictureSubtitlesMadeForTheStereoFrameAreNotDoubled) {
  struct Case {
    const char* name;
    bool stereoFrame;
    int32_t source;
    int32_t leftRuns, rightRuns;  // boxes in each half of the window
    int32_t leftX0, leftX1;       // the left half's box (or boxes')
  };
  const Case cases[] = {
      // The 200-wide box at 220 of the 640 canvas, in each 320-wide view.
      {"flat, detected", false, VELMORA_SUBTITLE_DETECT, 1, 1, 110, 210},
      {"stereo frame, detected", true, VELMORA_SUBTITLE_DETECT, 1, 1, 60, 260},
      {"stereo frame, forced flat", true, VELMORA_SUBTITLE_FLAT, 2, 2, 30, 290},
      // As it stands: the one box across the middle of the window.
      {"flat, forced stereo frame", false, VELMORA_SUBTITLE_STEREO_FRAME, 1, 1, 220, 320},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Open(PgsSideBySideMkv(c.stereoFrame), VELMORA_OUTPUT_SIDE_BY_SIDE);
    VelmoraStereoSetSubtitleStereoSource(handle, c.source);
    ASSERT_EQ(VelmoraPlayerSetSubtitleTrack(handle, 0), 1);
    const WindowPixels shown = SeekTo(1500, 38);
    EXPECT_EQ(ColumnRuns(shown, IsBright, 0, kWidth / 2), c.leftRuns);
    EXPECT_EQ(ColumnRuns(shown, IsBright, kWidth / 2, kWidth), c.rightRuns);
    const PixelBox left = kWholeLeft(shown, IsBright);
    EXPECT_NEAR(left.x0, c.leftX0 + 2, 3) << left;  // inside the 2-pixel border
    EXPECT_NEAR(left.x1, c.leftX1 - 2, 3) << left;
  }
}

// Each picture shows the subtitle exactly from its start to its end: at 25
// pictures per second, "HELLO" (1.02 to 2.02 s) in pictures 26 to 50 and
// "WORLD" (2.54 to 3.02 s) in 64 to 75, read from every picture the window
// showed while the movie played; in a movie with B-frames, whose pictures
// are seen two pictures' time after their decoding timestamps.
TEST_P(Subtitles, ShowsFromItsStartToItsEndWithinAPicture) {
  Open(SubtitledHalfSideBySideMp4(), VELMORA_OUTPUT_EYE);
  ASSERT_EQ(VelmoraPlayerSetSubtitleTrack(handle, 0), 1);
  std::mutex lock;
  std::set<int32_t> withText;
  std::set<int32_t> without;
  const auto note = [&](const WindowPixels& window) {
    const int32_t number = PictureNumber(window);
    if (number < 0) return;
    std::lock_guard<std::mutex> guard(lock);
    (BoxOf(window, IsBright, 0, kWidth).Empty() ? without : withText).insert(number);
  };
  if (FakeDisplay* fake = screen->Fake()) {
    // The fake by value: the hook runs after this block, on the page-flip
    // thread.
    fake->OnPresent([&, fake](const FakeDisplay::Present&) {
      const FakeDisplay::Picture picture = fake->Screen(kFakeWindow);
      if (picture.width == kWidth && picture.height == kHeight) {
        note(WindowPixels{kWidth, kHeight, picture.pixels});
      }
    });
  }
  VelmoraPlayerPlay(handle);
  for (const Clock::time_point end = Clock::now() + 10s;
       Clock::now() < end && VelmoraPlayerGetCurrentPlayingTime(handle) < 3400;) {
    if (!screen->Fake()) note(Capture());
    std::this_thread::sleep_for(screen->Fake() ? 20ms : 5ms);
  }
  // The presents end before the hook goes.
  VelmoraStereoStop(handle);
  if (FakeDisplay* fake = screen->Fake()) fake->OnPresent(nullptr);
  std::lock_guard<std::mutex> guard(lock);
  for (int32_t n : withText) {
    EXPECT_TRUE((n >= 26 && n <= 50) || (n >= 64 && n <= 75)) << "text in picture " << n;
  }
  for (int32_t n : without) {
    EXPECT_FALSE((n >= 26 && n <= 50) || (n >= 64 && n <= 75)) << "no text in picture " << n;
  }
  EXPECT_GE(withText.size() + without.size(), screen->Fake() ? 60u : 20u);
  if (screen->Fake()) {
    // Every picture reaches the fake: the edges themselves were seen.
    for (int32_t n : {25, 26, 50, 51, 63, 64, 75, 76}) {
      EXPECT_TRUE(withText.count(n) + without.count(n) == 1) << "picture " << n << " not seen";
    }
  }
}

// A seek into a subtitle shows it, also back into one seen before and in
// MP4's timed text; a seek between two shows none; a change of track and
// "none" while paused show at once in the picture on the window.
TEST_P(Subtitles, SeeksAndTrackChangesShowWhatIsOnAtThePicture) {
  for (const std::string& movie : {SubtitledHalfSideBySideMkv(), SubtitledHalfSideBySideMp4()}) {
    SCOPED_TRACE(movie);
    Open(movie, VELMORA_OUTPUT_EYE);
    ASSERT_EQ(VelmoraPlayerGetNumberOfSubtitleTracks(handle), 2);
    ASSERT_EQ(VelmoraPlayerSetSubtitleTrack(handle, 0), 1);
    EXPECT_EQ(VelmoraPlayerGetSubtitleTrack(handle), 0);
    const PixelBox hello = BoxOf(SeekTo(1500, 38), IsBright, 0, kWidth);
    EXPECT_FALSE(hello.Empty()) << "a seek into HELLO";
    EXPECT_TRUE(BoxOf(SeekTo(2300, 58), IsBright, 0, kWidth).Empty()) << "between the two";
    EXPECT_FALSE(BoxOf(SeekTo(2810, 71), IsBright, 0, kWidth).Empty()) << "a seek into WORLD";
    EXPECT_FALSE(BoxOf(SeekTo(1100, 28), IsBright, 0, kWidth).Empty()) << "back into HELLO";
    // Track 1's ten M are wider than HELLO.
    ASSERT_EQ(VelmoraPlayerSetSubtitleTrack(handle, 1), 1);
    const WindowPixels wide = WaitFor([&](const WindowPixels& w) {
      return BoxOf(w, IsBright, 0, kWidth).Width() > hello.Width() * 3 / 2;
    });
    EXPECT_GT(BoxOf(wide, IsBright, 0, kWidth).Width(), hello.Width() * 3 / 2);
    ASSERT_EQ(VelmoraPlayerSetSubtitleTrack(handle, -1), 1);
    EXPECT_EQ(VelmoraPlayerGetSubtitleTrack(handle), -1);
    const WindowPixels none =
        WaitFor([](const WindowPixels& w) { return BoxOf(w, IsBright, 0, kWidth).Empty(); });
    EXPECT_TRUE(BoxOf(none, IsBright, 0, kWidth).Empty());
    EXPECT_EQ(PictureNumber(none), 28);
    EXPECT_EQ(VelmoraPlayerSetSubtitleTrack(handle, 2), 0) << "out of range";
    EXPECT_EQ(VelmoraPlayerGetSubtitleTrack(handle), -1);
  }
}

// ASS keeps its styles (yellow, at the top); WebVTT takes the default
// (white, at the bottom); a file added beside the movie is a track after
// the movie's, and picture subtitles come from DVD and DVB streams too.
TEST_P(Subtitles, EveryKindOfSourceShows) {
  struct Case {
    const char* name;
    std::string movie;
    std::string file;  // added, and shown as the track after the movie's
    int32_t track;
    bool yellow, top;
    int32_t x0, x1;  // where the text or box lies across the window (0: anywhere)
  };
  const Case cases[] = {
      {"ASS", AssAndWebVttSideBySideMkv(), "", 0, true, true, 0, 0},
      {"WebVTT", AssAndWebVttSideBySideMkv(), "", 1, false, false, 0, 0},
      {"a SubRip file", SubtitledHalfSideBySideMkv(), SubRipFile(), 2, false, false, 0, 0},
      {"a WebVTT file", SubtitledHalfSideBySideMkv(), WebVttFile(), 2, false, false, 0, 0},
      {"an ASS file", SubtitledHalfSideBySideMkv(), AssFile(), 2, true, true, 0, 0},
      // The box at 260..460 of the 720 canvas, in one eye's 320 pixels
      // shown over 640.
      {"DVD", DvdSubtitledSideBySideMkv(), "", 0, false, false, 231, 409},
      {"DVB", DvbSubtitledSideBySideMkv(), "", 0, false, false, 231, 409},
      {"a PGS file", SubtitledHalfSideBySideMkv(), PgsFile(false), 2, false, false, 220, 420},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Open(c.movie, VELMORA_OUTPUT_EYE);
    if (!c.file.empty()) {
      const std::u16string path = Wide(c.file);
      ASSERT_EQ(
          VelmoraPlayerAddSubtitleFile(handle, reinterpret_cast<const VelmoraChar*>(path.c_str())),
          c.track);
      EXPECT_EQ(VelmoraPlayerGetNumberOfSubtitleTracks(handle), c.track + 1);
    }
    ASSERT_EQ(VelmoraPlayerSetSubtitleTrack(handle, c.track), 1);
    // Just after the start: read on from the key frame at 0 (not every
    // container leads a seek to the subtitle packets before its key frame).
    const WindowPixels shown = SeekTo(1030, 26);
    const PixelBox box = BoxOf(shown, c.yellow ? IsYellow : IsBright, 0, kWidth);
    ASSERT_FALSE(box.Empty());
    if (c.top) {
      EXPECT_LT(box.y1, kHeight / 2) << box;
    } else {
      EXPECT_GT(box.y0, kHeight / 2) << box;
    }
    if (c.x1 > 0) {
      EXPECT_NEAR(box.x0, c.x0 + 4, 5) << box;
      EXPECT_NEAR(box.x1, c.x1 - 4, 5) << box;
    }
  }
}

// In 2D the whole picture shows with one copy of the subtitle across it,
// without the depth.
TEST_P(Subtitles, TwoDShowsOneCopyOverTheWholePicture) {
  Open(SubtitledHalfSideBySideMkv(), VELMORA_OUTPUT_2D);
  VelmoraStereoSetSubtitleDepth(handle, 50);
  ASSERT_EQ(VelmoraPlayerSetSubtitleTrack(handle, 0), 1);
  const WindowPixels shown = SeekTo(1500, 38);
  EXPECT_EQ(ColumnRuns(shown, IsBright, 0, kWidth, 20), 1);
  const PixelBox box = BoxOf(shown, IsBright, 0, kWidth);
  EXPECT_NEAR((box.x0 + box.x1) / 2, kWidth / 2, 4) << box;
}

// Without a movie the calls change nothing and answer no track; a null
// path adds none.
TEST(SubtitleCalls, WithoutAMovieTheyDoNothing) {
  FakeDisplay display;
  VelmoraHandle handle = VelmoraCreateNew(kFakeWindow);
  ASSERT_NE(handle, nullptr);
  const std::u16string path = Wide(SubRipFile());
  const VelmoraChar* file = reinterpret_cast<const VelmoraChar*>(path.c_str());
  EXPECT_EQ(VelmoraPlayerGetNumberOfSubtitleTracks(handle), 0);
  EXPECT_EQ(VelmoraPlayerSetSubtitleTrack(handle, 0), 0);
  EXPECT_EQ(VelmoraPlayerSetSubtitleTrack(handle, -1), 0);
  EXPECT_EQ(VelmoraPlayerGetSubtitleTrack(handle), -1);
  EXPECT_EQ(VelmoraPlayerAddSubtitleFile(handle, file), -1);
  VelmoraStereoSetSubtitleDepth(handle, 30);
  VelmoraStereoSetSubtitleStereoSource(handle, 7);
  const std::u16string movie = Wide(SubtitledHalfSideBySideMkv());
  VelmoraPlayerOpen(handle, reinterpret_cast<const VelmoraChar*>(movie.c_str()));
  ASSERT_EQ(VelmoraPlayerIsOpened(handle), 1);
  EXPECT_EQ(VelmoraPlayerAddSubtitleFile(handle, nullptr), -1);
  EXPECT_EQ(VelmoraPlayerAddSubtitleFile(handle, file), 2);
  VelmoraPlayerClose(handle);
  EXPECT_EQ(VelmoraPlayerGetNumberOfSubtitleTracks(handle), 0);
  VelmoraDispose(handle);
}

INSTANTIATE_TEST_SUITE_P(Display, Subtitles, ::testing::Values(Backend::kFake, Backend::kReal),
                         Name);

}  // namespace
}  // namespace velmora::test
