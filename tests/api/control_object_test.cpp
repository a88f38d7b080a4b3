// A control object through the exports: the window it draws into, the
// answers of a fresh object, the stereo display's start and stop rules and
// flip rate, and bad or null text.
#include <gtest/gtest.h>
#include <velmora/velmora.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "fakes/fake_display.h"
#include "fakes/fake_serial.h"
#include "media/fixtures.h"
#include "support/host_text.h"

namespace {

using Clock = std::chrono::steady_clock;

class ControlObject : public ::testing::Test {
 protected:
  // Window 0 names no window: the renderer has no device and the display
  // still flips, paced at the refresh rate.
  void SetUp() override {
    handle = VelmoraCreateNew(0);
    ASSERT_NE(handle, nullptr);
  }
  void TearDown() override { VelmoraDispose(handle); }
  VelmoraHandle handle = nullptr;
};

// The window is pointer-sized (an HWND on 64-bit Windows is 8 bytes, where a
// long or DWORD holds only 4): every bit of it reaches the display device.
TEST(ControlObjectWindow, TheWholeWindowValueReachesTheDisplay) {
  const auto window = static_cast<VelmoraWindow>(0x8765432112345678ull);
  velmora::test::FakeDisplay display;
  VelmoraHandle handle = VelmoraCreateNew(window);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(display.DeviceWindows(), std::vector<uintptr_t>{window});
  VelmoraDispose(handle);
}

TEST_F(ControlObject, FreshObjectAnswersZeroAndSendsNothing) {
  testing::internal::CaptureStderr();
  EXPECT_EQ(VelmoraStereoIsStarted(handle), 0);
  EXPECT_EQ(VelmoraStereoGetFrequency(handle), 0);
  EXPECT_EQ(VelmoraPlayerIsOpened(handle), 0);
  EXPECT_EQ(VelmoraPlayerIsPlaying(handle), 0);
  EXPECT_EQ(VelmoraPlayerIsEOF(handle), 0);
  EXPECT_EQ(VelmoraPlayerGetDuration(handle), 0);
  EXPECT_EQ(VelmoraPlayerGetCurrentPlayingTime(handle), 0);
  EXPECT_EQ(VelmoraPlayerGetNumberOfAudioTracks(handle), 0);
  VelmoraPlayerSetVolume(handle, 0x8000);
  VelmoraPlayerMute(handle, 1);
  EXPECT_EQ(VelmoraPlayerGetVolume(handle), 0);
  // Player calls with no movie open do nothing.
  VelmoraPlayerPlay(handle);
  VelmoraPlayerSeek(handle, 1000);
  VelmoraPlayerStop(handle);
  VelmoraPlayerSetAudioTrack(handle, 0);
  VelmoraPlayerClose(handle);
  EXPECT_EQ(VelmoraPlayerIsPlaying(handle), 0);
  // No port named yet: the packets go nowhere, the empty name changes nothing.
  VelmoraStereoSetGlassesTimeOffset(handle, 20);
  VelmoraStereoSetTransparentTimePercent(handle, 50);
  VelmoraStereoSetCOMPort(handle, velmora::test::HostText(u""));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(ControlObject, StereoStartsOnceStopsOnceAndRestarts) {
  VelmoraStereoStop(handle);  // without a start: nothing
  EXPECT_EQ(VelmoraStereoIsStarted(handle), 0);
  for (int round = 0; round < 3; ++round) {
    VelmoraStereoStart(handle);
    VelmoraStereoStart(handle);
    EXPECT_EQ(VelmoraStereoIsStarted(handle), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    const auto stopStart = Clock::now();
    VelmoraStereoStop(handle);
    VelmoraStereoStop(handle);
    EXPECT_LT(Clock::now() - stopStart, std::chrono::seconds(1));
    EXPECT_EQ(VelmoraStereoIsStarted(handle), 0);
  }
}

// The measured flip rate reaches the host: presents at least 5 ms apart give
// a rate above 0 and at most 200 Hz, kept after the stop.
TEST(ControlObjectStereo, ReportsTheFlipRateOfTheDisplay) {
  velmora::test::FakeDisplay display;
  display.SetPresentDelay(std::chrono::milliseconds(5));
  VelmoraHandle handle = VelmoraCreateNew(42);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(VelmoraStereoGetFrequency(handle), 0);
  VelmoraStereoStart(handle);
  EXPECT_TRUE(display.WaitForPresents(10, std::chrono::seconds(5)));
  VelmoraStereoStop(handle);
  const int32_t hz = VelmoraStereoGetFrequency(handle);
  EXPECT_GT(hz, 0);
  EXPECT_LE(hz, 200);
  VelmoraDispose(handle);
}

TEST(ControlObjectLifetime, DisposeWhileTheDisplayRunsJoinsPromptly) {
  for (int i = 0; i < 5; ++i) {
    VelmoraHandle handle = VelmoraCreateNew(0);
    ASSERT_NE(handle, nullptr);
    VelmoraStereoStart(handle);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    const auto start = Clock::now();
    VelmoraDispose(handle);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(1));
  }
}

TEST_F(ControlObject, UnpairedSurrogatesAreContainedAndTheObjectKeepsWorking) {
  const char16_t badPath[] = {u'/', u't', 0xD800, u'x', 0};
  const char16_t badPort[] = {0xDC00, 0};
  testing::internal::CaptureStderr();
  VelmoraPlayerOpen(handle, velmora::test::HostText(badPath));
  VelmoraStereoSetCOMPort(handle, velmora::test::HostText(badPort));
  // The name was not accepted, so no port exists and the packets go nowhere.
  VelmoraStereoSetGlassesTimeOffset(handle, 1);
#ifdef _WIN32
  // The ANSI code page converts it (to '?'): the port is tried and not found.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error: Unable to open COM port.\n");
#else
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
#endif
  EXPECT_EQ(VelmoraPlayerIsOpened(handle), 0);

  VelmoraPlayerOpen(handle, velmora::test::HostText(u"/nonexistent/velmora/movie.mkv"));
  EXPECT_EQ(VelmoraPlayerIsOpened(handle), 0);
  VelmoraStereoStart(handle);
  EXPECT_EQ(VelmoraStereoIsStarted(handle), 1);
  VelmoraStereoStop(handle);
}

// A null text is no name at all: the open movie and the open port stay.
TEST_F(ControlObject, NullTextLeavesTheMovieAndThePortAsTheyAre) {
  velmora::test::FakeSerial serial;
  const std::string movie = velmora::test::H264AacMp4();
  const std::u16string path(movie.begin(), movie.end());
  VelmoraPlayerOpen(handle, velmora::test::HostText(path.c_str()));
  ASSERT_EQ(VelmoraPlayerIsOpened(handle), 1);
  VelmoraStereoSetCOMPort(handle, velmora::test::HostText(u"ttyUSB2"));

  VelmoraPlayerOpen(handle, nullptr);
  VelmoraStereoSetCOMPort(handle, nullptr);
  EXPECT_EQ(VelmoraPlayerIsOpened(handle), 1);
  VelmoraStereoSetGlassesTimeOffset(handle, 7);
  EXPECT_EQ(serial.OpenedPaths().size(), 1u);
  EXPECT_EQ(serial.Writes().size(), 1u) << "the port is still open";
}

}  // namespace
