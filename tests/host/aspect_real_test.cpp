// The picture keeps its shape in velmora-play: full screen and in a window,
// one eye's picture shows at its display aspect, centred between black bars,
// measured on captures of the window (saved to <build>/host-screenshots/).
#include <cmath>
#include <sstream>

#include "host/host_session.h"
#include "host/screenshot.h"

namespace velmora::test {
namespace {

// The picture on a capture of the window once it is there: some capture
// within a few seconds shows it (the eyes alternate; both views are colours).
// After a resize or a layout key the window can show the picture drawn
// before it for a while (longer on a loaded machine), so the wait goes on
// until a capture shows the expected aspect; the last capture is the one
// checked.
struct Seen {
  std::optional<Picture> capture;
  PictureBox box;
};

Seen WaitForPicture(HostSession& session, int width, int height, double aspect) {
  Seen seen;
  const auto deadline = std::chrono::steady_clock::now() + Millis(8000) * kPatience;
  while (std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(Millis(100));
    seen.capture = session.probe.Capture(session.window);
    if (!seen.capture || seen.capture->width != width || seen.capture->height != height) continue;
    seen.box = FindPicture(*seen.capture);
    // A capture taken while the library redraws for a new size can catch
    // the old picture: it has to fill its box.
    if (seen.box.width > 0 && seen.box.filled > 0.98 &&
        std::abs(double(seen.box.width) / seen.box.height - aspect) <= aspect * 0.01) {
      break;
    }
  }
  return seen;
}

std::string Describe(const PictureBox& box) {
  std::ostringstream text;
  text << box.width << "x" << box.height << " at " << box.x << "," << box.y << ", filled "
       << box.filled;
  return text.str();
}

// The picture is `aspect` within 1 %, as large as the window allows, and
// centred: bars of equal size on two opposite sides (or none).
void ExpectFitted(const Seen& seen, int width, int height, double aspect,
                  const std::string& screenshot) {
  ASSERT_TRUE(seen.capture.has_value());
  const PictureBox& box = seen.box;
  const std::string saved = SaveScreenshot(*seen.capture, screenshot);
  SCOPED_TRACE("picture " + Describe(box) + " in " + std::to_string(width) + "x" +
               std::to_string(height) + ", screenshot " + saved);
  ASSERT_GT(box.width, 0);
  EXPECT_GT(box.filled, 0.98);
  EXPECT_NEAR(double(box.width) / box.height, aspect, aspect * 0.01);
  const bool barsAboveAndBelow = double(width) / height < aspect;
  if (barsAboveAndBelow) {
    EXPECT_EQ(box.width, width);
    EXPECT_EQ(box.x, 0);
    EXPECT_NEAR(box.y, height - box.y - box.height, 1);
  } else {
    EXPECT_EQ(box.height, height);
    EXPECT_EQ(box.y, 0);
    EXPECT_NEAR(box.x, width - box.x - box.width, 1);
  }
}

struct FullScreenCase {
  const char* name;
  const char* screen;
  int width, height;
  int viewWidth, viewHeight;  // of the red and blue views side by side
  std::vector<std::string> args;
  double aspect;  // of the picture shown
  const char* line;
};

// Test listings and failures show the case by its name.
void PrintTo(const FullScreenCase& c, std::ostream* os) { *os << c.name; }

class HostLetterbox : public HostProgramTest, public testing::WithParamInterface<FullScreenCase> {};

TEST_P(HostLetterbox, FullScreenPictureKeepsItsShape) {
  const FullScreenCase& c = GetParam();
  std::vector<std::string> args = c.args;
  args.insert(args.end(), {"--fullscreen", RedBlueViewsMkv(c.viewWidth, c.viewHeight)});
  HostSession session(args, {}, c.screen);
  ASSERT_TRUE(session.Ready()) << session.play.Errors();
  EXPECT_TRUE(session.play.WaitForLine(c.line, Millis(10000)).has_value()) << session.play.Output();
  ASSERT_TRUE(session.WaitForPosition(400)) << session.play.Output();
  ExpectFitted(WaitForPicture(session, c.width, c.height, c.aspect), c.width, c.height, c.aspect,
               c.name);
  EXPECT_EQ(session.Quit(), 0) << session.play.Errors();
}

const FullScreenCase kFullScreenCases[] = {
    // A 2.4:1 film in half side by side (1920x800) on a 16:9 screen: bars
    // above and below.
    {"HalfSbsScopeOn1920x1080",
     "1920x1080",
     1920,
     1080,
     960,
     800,
     {},
     2.4,
     "aspect 2.40 from the frame: half side-by-side, 1920x800 pixels 1:1"},
    // Full side by side (3840x1080): each eye 16:9, the whole screen.
    {"FullSbsOn1920x1080",
     "1920x1080",
     1920,
     1080,
     1920,
     1080,
     {},
     16.0 / 9,
     "aspect 1.78 from the frame: full side-by-side, 3840x1080 pixels 1:1"},
    // The same in the output 2d: the whole picture, 32:9, bars above and
    // below.
    {"FullSbsIn2dOn1920x1080",
     "1920x1080",
     1920,
     1080,
     1920,
     1080,
     {"--output", "2d"},
     3840.0 / 1080,
     "aspect 3.56 from the frame: the whole picture, 3840x1080 pixels 1:1"},
    // A 16:9 film (1920x1080 half side by side) on a 5:4 screen.
    {"HalfSbs16x9On1280x1024",
     "1280x1024",
     1280,
     1024,
     960,
     1080,
     {},
     16.0 / 9,
     "aspect 1.78 from the frame: half side-by-side, 1920x1080 pixels 1:1"},
    // --aspect wins over the frame.
    {"AspectOption",
     "1280x1024",
     1280,
     1024,
     960,
     1080,
     {"--aspect", "1.85:1"},
     1.85,
     "aspect 1.85 from the command line"},
};

INSTANTIATE_TEST_SUITE_P(Screens, HostLetterbox, testing::ValuesIn(kFullScreenCases),
                         [](const testing::TestParamInfo<FullScreenCase>& info) {
                           return std::string(info.param.name);
                         });

using HostLetterboxWindow = HostProgramTest;

// In a window the picture re-fits every change: a resize, and a layout
// key that changes the eye's shape.
TEST_F(HostLetterboxWindow, ResizeAndLayoutKeyRefitThePicture) {
  // Two 160x120 views stacked, shown side by side: a tall half picture
  // (160x240 frame, 2:3) until v makes it top/bottom, full: 4:3.
  HostSession session({RedBlueMp4(true)});
  ASSERT_TRUE(session.Ready()) << session.play.Errors();
  ASSERT_TRUE(session.WaitForPosition(400));
  ExpectFitted(WaitForPicture(session, 320, 240, 2.0 / 3), 320, 240, 2.0 / 3, "WindowTallHalf");

  ASSERT_TRUE(session.Press(XK_v, "layout top-bottom"));
  ExpectFitted(WaitForPicture(session, 320, 240, 4.0 / 3), 320, 240, 4.0 / 3, "WindowAfterV");

  session.probe.Resize(session.window, 480, 200);
  std::this_thread::sleep_for(Millis(300));
  ExpectFitted(WaitForPicture(session, 480, 200, 4.0 / 3), 480, 200, 4.0 / 3,
               "WindowResized480x200");

  session.probe.Resize(session.window, 300, 400);
  std::this_thread::sleep_for(Millis(300));
  ExpectFitted(WaitForPicture(session, 300, 400, 4.0 / 3), 300, 400, 4.0 / 3,
               "WindowResized300x400");
  EXPECT_EQ(session.Quit(), 0);
}

}  // namespace
}  // namespace velmora::test
