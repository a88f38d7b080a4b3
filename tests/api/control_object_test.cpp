// A control object through the exports, without a movie: the answers of a
// fresh object, the stereo display's start and stop rules, and bad text.
#include <gtest/gtest.h>
#include <velmora/velmora.h>

#include <chrono>
#include <string>
#include <thread>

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
  VelmoraStereoSetCOMPort(handle, u"");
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
  // Without a device nothing is presented, so no flip rate is measured.
  EXPECT_EQ(VelmoraStereoGetFrequency(handle), 0);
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
  VelmoraPlayerOpen(handle, badPath);
  VelmoraStereoSetCOMPort(handle, badPort);
  // The name was not accepted, so no port exists and the packets go nowhere.
  VelmoraStereoSetGlassesTimeOffset(handle, 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(VelmoraPlayerIsOpened(handle), 0);

  VelmoraPlayerOpen(handle, u"/nonexistent/velmora/movie.mkv");
  EXPECT_EQ(VelmoraPlayerIsOpened(handle), 0);
  VelmoraStereoStart(handle);
  EXPECT_EQ(VelmoraStereoIsStarted(handle), 1);
  VelmoraStereoStop(handle);
}

TEST_F(ControlObject, NullTextIsIgnored) {
  VelmoraPlayerOpen(handle, nullptr);
  VelmoraStereoSetCOMPort(handle, nullptr);
  EXPECT_EQ(VelmoraPlayerIsOpened(handle), 0);
}

}  // namespace
