// Faults of real devices while the stereo display runs: the emitter's line
// unplugged, an emitter line that takes no more bytes, the host's window
// destroyed under the renderer, and two control objects made on one window.
// The loop and the playback go on (or end quietly) with only the emitter's
// own messages, and stop and dispose return promptly.
#include <gtest/gtest.h>
#include <velmora/velmora.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "fakes/fake_display.h"
#include "media/fixtures.h"
#include "reliability/reliability_support.h"
#include "support/pty.h"

// Xlib last: its macros (None, Bool, Status) collide with names above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace velmora::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr uintptr_t kFakeWindow = 42;
// Longest a stop or a disposal may take; one flip and one packet at most.
constexpr auto kPrompt = 2s;
// Dispose after the host destroyed the window. Under ThreadSanitizer, with
// the whole suite running in parallel, it was seen to take 9 to 32 s (never
// when run alone, never in the other builds): that build is there for the
// races of this path, and its bound only catches a hang.
#if defined(__SANITIZE_THREAD__)
constexpr auto kDisposeAfterTheWindowWent = 60s;
#else
constexpr auto kDisposeAfterTheWindowWent = kPrompt;
#endif

template <typename Call>
Clock::duration Timed(Call call) {
  const Clock::time_point start = Clock::now();
  call();
  return Clock::now() - start;
}

// The lines of `text`, each counted once.
std::set<std::string> DistinctLines(const std::string& text) {
  std::set<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.insert(line);
  return lines;
}

bool ContainsSync(const std::vector<uint8_t>& bytes) {
  const std::vector<uint8_t> sync = {0x54, 0xED, 0x00, 0x41};
  return std::search(bytes.begin(), bytes.end(), sync.begin(), sync.end()) != bytes.end();
}

class EmitterFault : public ::testing::Test {
 protected:
  void SetUp() override {
    display.SetPresentDelay(4ms);
    handle = VelmoraCreateNew(kFakeWindow);
    ASSERT_NE(handle, nullptr);
  }
  void TearDown() override {
    if (handle) {
      EXPECT_LT(Timed([&] { VelmoraDispose(handle); }), kPrompt);
    }
  }

  // The display flips on: `count` more presents within a generous time.
  void ExpectFlipping(size_t count) {
    EXPECT_TRUE(display.WaitForPresents(display.PresentCount() + count, 5s));
  }

  FakeDisplay display;
  Pty line;
  VelmoraHandle handle = nullptr;
};

TEST_F(EmitterFault, UnpluggedWhileFlippingTheLoopGoesOnAndReportsTheFailedWrites) {
  VelmoraStereoSetCOMPort(handle, line.SlaveName().c_str());
  VelmoraStereoStart(handle);
  ASSERT_TRUE(ContainsSync(line.Read(8, 2000)));

  testing::internal::CaptureStderr();
  line.CloseMaster();
  ExpectFlipping(50);
  EXPECT_LT(Timed([&] { VelmoraStereoSetGlassesTimeOffset(handle, 20); }), kPrompt);
  EXPECT_LT(Timed([&] { VelmoraStereoStop(handle); }), kPrompt);
  const std::string messages = testing::internal::GetCapturedStderr();
  EXPECT_EQ(DistinctLines(messages), std::set<std::string>{"WriteFile failed immediately"});

  // A line plugged in under another name takes the packets again.
  Pty replacement;
  VelmoraStereoSetCOMPort(handle, replacement.SlaveName().c_str());
  VelmoraStereoStart(handle);
  EXPECT_TRUE(ContainsSync(replacement.Read(8, 2000)));
}

TEST_F(EmitterFault, ALineThatTakesNoMoreBytesCostsEachPacketItsWaitOnly) {
  // Filled once the port has set the line up: only then is it full for good.
  VelmoraStereoSetCOMPort(handle, line.SlaveName().c_str());
  ASSERT_GT(line.Fill(), 0u);
  testing::internal::CaptureStderr();
  VelmoraStereoStart(handle);
  // Every second flip waits 10 ms for its packet, then the loop goes on.
  ExpectFlipping(30);
  EXPECT_LT(Timed([&] { VelmoraStereoSetTransparentTimePercent(handle, 50); }), kPrompt);
  EXPECT_LT(Timed([&] { VelmoraStereoStop(handle); }), kPrompt);
  const std::string messages = testing::internal::GetCapturedStderr();
  EXPECT_EQ(DistinctLines(messages), std::set<std::string>{"Write timed out"});

  // Once the far end reads again, packets arrive whole.
  line.Drain();
  VelmoraStereoStart(handle);
  EXPECT_TRUE(ContainsSync(line.Read(64, 2000)));
  VelmoraStereoStop(handle);
}

// A real window on the X server; the test destroys it while the renderer
// draws on it.
class HostWindow {
 public:
  HostWindow() {
    display = XOpenDisplay(nullptr);
    if (display == nullptr) return;
    window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 320, 240, 0, 0, 0);
    XMapWindow(display, window);
    XSync(display, False);
  }
  ~HostWindow() {
    if (display == nullptr) return;
    Destroy();
    XCloseDisplay(display);
  }

  void Destroy() {
    if (window == 0) return;
    XDestroyWindow(display, window);
    XSync(display, False);
    window = 0;
  }

  // The pixel at the window's centre as 0xRRGGBB; 0 when it cannot be read.
  uint32_t CentrePixel() {
    XImage* image = XGetImage(display, window, 160, 120, 1, 1, AllPlanes, ZPixmap);
    if (image == nullptr) return 0;
    const uint32_t pixel = uint32_t(XGetPixel(image, 0, 0)) & 0xFFFFFFu;
    XDestroyImage(image);
    return pixel;
  }

  Display* display = nullptr;
  Window window = 0;
};

// Waits up to 10 s for `done`.
bool WaitFor(const std::function<bool()>& done) {
  const Clock::time_point deadline = Clock::now() + 10s;
  while (!done()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// X errors the host's own connection meets.
std::atomic<int> hostErrors{0};

int CountHostError(Display*, XErrorEvent*) {
  ++hostErrors;
  return 0;
}

TEST(HostWindowFault, DestroyedUnderTheRendererEndsNeitherTheLoopNorThePlayback) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  // The host's own error handler, in place before the library starts.
  XSetErrorHandler(&CountHostError);
  // Each round closes every connection it made, and an X server that loses
  // its last client resets and refuses connections for a moment: one more
  // connection stays open across the rounds.
  Display* keeper = XOpenDisplay(nullptr);
  ASSERT_NE(keeper, nullptr) << "no X display";
  const std::u16string movie = Utf16(H264AacKeyEverySecondMkv());
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    HostWindow host;
    ASSERT_NE(host.display, nullptr) << "no X display";
    VelmoraHandle handle = VelmoraCreateNew(host.window);
    ASSERT_NE(handle, nullptr);
    VelmoraPlayerOpen(handle, movie.c_str());
    VelmoraPlayerPlay(handle);
    VelmoraStereoStart(handle);
    // The loop draws on the real window (it measures a flip rate) and the
    // movie plays.
    ASSERT_TRUE(WaitFor([&] { return VelmoraStereoGetFrequency(handle) > 0; }));
    ASSERT_TRUE(WaitFor([&] { return VelmoraPlayerGetCurrentPlayingTime(handle) > 0; }));

    std::this_thread::sleep_for(std::chrono::milliseconds(50 * round));
    host.Destroy();
    const int64_t position = VelmoraPlayerGetCurrentPlayingTime(handle);
    std::this_thread::sleep_for(300ms);  // flips meet the window gone
    EXPECT_EQ(VelmoraStereoIsStarted(handle), 1);
    EXPECT_TRUE(WaitFor([&] { return VelmoraPlayerGetCurrentPlayingTime(handle) > position; }));

    EXPECT_LT(Timed([&] { VelmoraStereoStop(handle); }), kPrompt);
    VelmoraStereoStart(handle);  // a loop on a window that is gone runs too
    std::this_thread::sleep_for(200ms);
    EXPECT_LT(Timed([&] { VelmoraStereoStop(handle); }), kPrompt);
    EXPECT_LT(Timed([&] { VelmoraDispose(handle); }), kDisposeAfterTheWindowWent);
  }

  // Errors of the host's own requests still reach the host's handler.
  EXPECT_EQ(hostErrors, 0);
  HostWindow gone;
  ASSERT_NE(gone.display, nullptr);
  const Window id = gone.window;
  gone.Destroy();
  XMapWindow(gone.display, id);
  XSync(gone.display, False);
  EXPECT_EQ(hostErrors, 1);
  XCloseDisplay(keeper);
}

// The colour's main channel stands out: 0xRRGGBB against the two others.
bool Shows(uint32_t pixel, uint32_t channelMask) {
  const uint32_t shift = channelMask == 0xFF0000u ? 16 : channelMask == 0x00FF00u ? 8 : 0;
  const int main = int((pixel & channelMask) >> shift);
  for (uint32_t other : {16u, 8u, 0u}) {
    if (other != shift && int((pixel >> other) & 0xFF) > main - 128) return false;
  }
  return true;
}

TEST(SharedHostWindow, TwoObjectsOnOneWindowTheFirstDrawsAndTheSecondTakesOverAfterIt) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  const std::u16string red = Utf16(SolidColorH264AacMkv("red"));
  const std::u16string blue = Utf16(SolidColorH264AacMkv("blue"));
  // Held for the whole test: an X server that loses its last client between
  // two rounds resets, and the next round's window would find no server.
  Display* keepServer = XOpenDisplay(nullptr);
  ASSERT_NE(keepServer, nullptr) << "no X display";
  const int rounds = Scaled(20);
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    HostWindow host;
    ASSERT_NE(host.display, nullptr) << "no X display";
    VelmoraHandle first = VelmoraCreateNew(host.window);
    VelmoraHandle second = VelmoraCreateNew(host.window);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    for (auto [handle, movie] : {std::pair{first, &red}, std::pair{second, &blue}}) {
      VelmoraPlayerOpen(handle, movie->c_str());
      VelmoraPlayerPlay(handle);
      VelmoraStereoStart(handle);
    }
    ASSERT_TRUE(WaitFor([&] { return Shows(host.CentrePixel(), 0xFF0000u); }));

    // Both play; the first keeps the window past the second's retries.
    for (int i = 0; i < 6; ++i) {
      std::this_thread::sleep_for(100ms);
      EXPECT_TRUE(Shows(host.CentrePixel(), 0xFF0000u)) << std::hex << host.CentrePixel();
    }
    EXPECT_GT(VelmoraPlayerGetCurrentPlayingTime(second), 0);
    EXPECT_EQ(VelmoraStereoGetFrequency(second), 0) << "the second object presented";
    EXPECT_GT(VelmoraStereoGetFrequency(first), 0);

    EXPECT_LT(Timed([&] { VelmoraDispose(first); }), kPrompt);
    EXPECT_TRUE(WaitFor([&] { return Shows(host.CentrePixel(), 0x0000FFu); }))
        << std::hex << host.CentrePixel();
    // Its first flip spans the time since it was made; the next ones measure.
    EXPECT_TRUE(WaitFor([&] { return VelmoraStereoGetFrequency(second) > 0; }));
    EXPECT_LT(Timed([&] { VelmoraDispose(second); }), kPrompt);
    if (HasFailure()) break;
  }
  XCloseDisplay(keepServer);
}

}  // namespace
}  // namespace velmora::test
