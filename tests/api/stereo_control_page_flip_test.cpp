// The page-flip loop on the fake display: eye alternation, the sync packet
// after every left-eye image, start/stop rules, closing a movie, and the
// other output modes (no sync packet, one picture, the rate still measured).
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>

#include "api/stereo_control.h"
#include "decode/ffmpeg.h"
#include "fakes/fake_display.h"
#include "fakes/fake_serial.h"
#include "stereo/stereo_renderer.h"
#include "support/pty.h"

namespace velmora {
namespace {

using namespace std::chrono_literals;
using test::FakeDisplay;

constexpr uint8_t kSync[] = {0x54, 0xED, 0x00, 0x41};

// A 4 x 2 BGRA side-by-side picture: left half red, right half blue.
AVFrame* MakeSideBySideFrame() {
  AVFrame* frame = av_frame_alloc();
  frame->format = AV_PIX_FMT_BGRA;
  frame->width = 4;
  frame->height = 2;
  EXPECT_EQ(av_frame_get_buffer(frame, 1), 0);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) {
      uint8_t* p = frame->data[0] + y * frame->linesize[0] + x * 4;
      const bool left = x < 2;
      p[0] = left ? 0 : 255;  // blue
      p[1] = 0;
      p[2] = left ? 255 : 0;  // red
      p[3] = 255;
    }
  return frame;
}

bool IsLeftHalf(const FakeDisplay::Present& p) {
  return p.textureId != 0 && p.rect.left == 0 && p.rect.right == 2;
}
bool IsRightHalf(const FakeDisplay::Present& p) {
  return p.textureId != 0 && p.rect.left == 2 && p.rect.right == 4;
}

class PageFlip : public ::testing::Test {
 protected:
  void SetUp() override { display.SetPresentDelay(2ms); }
  void RunFlips(size_t count) {
    const size_t target = display.PresentCount() + count;
    control->StartStereo();
    ASSERT_TRUE(display.WaitForPresents(target, 5s));
    control->StopStereo();
  }

  FakeDisplay display;
  std::unique_ptr<CStereoControl> control = std::make_unique<CStereoControl>(42);
};

TEST_F(PageFlip, AlternatesFromTheRightEyeAndSyncsAfterEveryLeftEye) {
  test::Pty pty;
  ASSERT_TRUE(pty.IsOpen());
  control->SetCOMPort(pty.SlaveName());
  CStereoControl::HandleVideoFrame(control.get(), MakeSideBySideFrame());
  RunFlips(20);

  const auto presents = display.Presents();
  ASSERT_GE(presents.size(), 20u);
  size_t leftImages = 0;
  for (size_t i = 0; i < presents.size(); ++i) {
    // Flips 1, 3, 5... show the right eye, 2, 4, 6... the left eye.
    if (i % 2 == 0) {
      EXPECT_TRUE(IsRightHalf(presents[i])) << "flip " << i + 1;
    } else {
      EXPECT_TRUE(IsLeftHalf(presents[i])) << "flip " << i + 1;
      ++leftImages;
    }
  }
  const auto bytes = pty.Read(leftImages * 4 + 4, 300);
  ASSERT_EQ(bytes.size(), leftImages * 4) << "one sync packet per left-eye image";
  for (size_t i = 0; i < bytes.size(); ++i) EXPECT_EQ(bytes[i], kSync[i % 4]) << "byte " << i;
  EXPECT_TRUE(display.Misuses().empty());
}

// Outside page flip the emitter's line carries no sync packet, whatever the
// eye; the command packets still go out, and back in page flip the sync
// packets follow the left-eye images again.
TEST_F(PageFlip, NoSyncPacketOutsidePageFlipAndBackWhenItReturns) {
  test::Pty pty;
  ASSERT_TRUE(pty.IsOpen());
  control->SetCOMPort(pty.SlaveName());
  CStereoControl::HandleVideoFrame(control.get(), MakeSideBySideFrame());
  for (int32_t mode = 1; mode <= 8; ++mode) {
    control->renderer->SetOutputMode(mode);
    RunFlips(9);
    EXPECT_EQ(pty.Read(4, 50), std::vector<uint8_t>{}) << "output mode " << mode;
  }
  control->SetGlassesTimeOffset(20);
  EXPECT_EQ(pty.Read(6, 300), (std::vector<uint8_t>{0x54, 0xED, 0x01, 0x14, 0x56}));

  control->renderer->SetOutputMode(0);
  const size_t before = display.Presents().size();
  RunFlips(20);
  const auto presents = display.Presents();
  size_t leftImages = 0;
  for (size_t i = before; i < presents.size(); ++i) leftImages += IsLeftHalf(presents[i]) ? 1 : 0;
  EXPECT_GE(leftImages, 10u);
  const auto bytes = pty.Read(leftImages * 4 + 4, 300);
  ASSERT_EQ(bytes.size(), leftImages * 4) << "one sync packet per left-eye image";
  for (size_t i = 0; i < bytes.size(); ++i) EXPECT_EQ(bytes[i], kSync[i % 4]) << "byte " << i;
}

// Outside page flip the loop presents the same picture once per refresh and
// the rate it reports is that of the refreshes, as in page flip.
TEST_F(PageFlip, OtherModesPresentOnePictureOncePerRefreshAndReportTheRate) {
  display.SetPresentDelay(10ms);
  CStereoControl::HandleVideoFrame(control.get(), MakeSideBySideFrame());
  control->renderer->SetOutputMode(3);
  RunFlips(12);
  const auto presents = display.Presents();
  ASSERT_GE(presents.size(), 12u);
  for (const auto& p : presents) {
    EXPECT_EQ(p.textureId, presents.front().textureId);
    EXPECT_EQ(p.rect, presents.front().rect);
  }
  EXPECT_NE(presents.front().textureId, 0);
  EXPECT_GE(control->renderer->GetFrequency(), 40);  // refreshes 10 ms apart: 100 Hz
  EXPECT_LE(control->renderer->GetFrequency(), 100);
}

// Exactly `flips` turns of the loop, as one sequence of what the display and
// the port saw: "right" and "left" for the presents, "sync" for the packets.
// The hook of the last present clears the started flag, so the loop ends
// after that turn's packet step; the test then joins the thread itself.
std::vector<std::string> FlipSequence(CStereoControl& control, FakeDisplay& display,
                                      test::FakeSerial& serial, size_t flips) {
  std::mutex mutex;
  std::vector<std::string> sequence;
  size_t presents = 0;
  display.OnPresent([&](const FakeDisplay::Present& p) {
    std::lock_guard<std::mutex> lock(mutex);
    sequence.push_back(IsLeftHalf(p) ? "left" : IsRightHalf(p) ? "right" : "other");
    if (++presents == flips) control.stereoStarted = false;
  });
  serial.OnWrite([&](const std::vector<uint8_t>& bytes) {
    std::lock_guard<std::mutex> lock(mutex);
    sequence.push_back(bytes == std::vector<uint8_t>(kSync, kSync + 4) ? "sync" : "other");
  });
  control.StartStereo();
  control.pageFlipThread->join();
  control.pageFlipThread.reset();
  display.OnPresent(nullptr);
  serial.OnWrite(nullptr);
  return sequence;
}

TEST_F(PageFlip, TheSyncPacketFollowsTheLeftEyeImage) {
  const struct {
    size_t flips;
    std::vector<std::string> seen;
  } cases[] = {
      {1, {"right"}},
      {2, {"right", "left", "sync"}},
  };
  for (const auto& c : cases) {
    test::FakeSerial serial;
    // A window of its own: the fixture's object holds window 42.
    CStereoControl fresh(43);
    fresh.SetCOMPort(u"ttyVELMORA0");
    CStereoControl::HandleVideoFrame(&fresh, MakeSideBySideFrame());
    EXPECT_EQ(FlipSequence(fresh, display, serial, c.flips), c.seen) << c.flips << " flips";
  }
}

TEST_F(PageFlip, RestartContinuesTheAlternation) {
  CStereoControl::HandleVideoFrame(control.get(), MakeSideBySideFrame());
  for (int round = 0; round < 4; ++round) RunFlips(3 + round);
  const auto presents = display.Presents();
  for (size_t i = 0; i < presents.size(); ++i)
    EXPECT_EQ(IsRightHalf(presents[i]), i % 2 == 0) << "flip " << i + 1;
}

TEST_F(PageFlip, APortNamedWhileRunningGetsTheNextSyncPackets) {
  test::FakeSerial serial;
  control->StartStereo();
  ASSERT_TRUE(display.WaitForPresents(6, 5s));
  EXPECT_TRUE(serial.Writes().empty());
  control->SetCOMPort(u"ttyVELMORA0");
  const size_t named = display.PresentCount();
  ASSERT_TRUE(display.WaitForPresents(named + 8, 5s));
  control->StopStereo();
  const auto writes = serial.Writes();
  EXPECT_GE(writes.size(), 3u);
  for (const auto& w : writes) EXPECT_EQ(w, std::vector<uint8_t>(kSync, kSync + 4));
}

TEST_F(PageFlip, ClosingAMovieDiscardsTheFrameWaitingForUpload) {
  CStereoControl::HandleVideoFrame(control.get(), MakeSideBySideFrame());
  control->ClosePlayer();
  RunFlips(4);
  for (const auto& p : display.Presents()) EXPECT_EQ(p.textureId, 0);
  EXPECT_EQ(display.LiveTextures(), 0);
}

TEST_F(PageFlip, DisposeWhileRunningStopsTheLoopBeforeTheRendererGoes) {
  CStereoControl::HandleVideoFrame(control.get(), MakeSideBySideFrame());
  control->StartStereo();
  ASSERT_TRUE(display.WaitForPresents(4, 5s));
  const auto start = std::chrono::steady_clock::now();
  control.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
  EXPECT_EQ(display.LiveDevices(), 0);
  EXPECT_EQ(display.LiveTextures(), 0);
  EXPECT_TRUE(display.Misuses().empty());
}

TEST_F(PageFlip, StopDuringALongDeviceLossReturnsPromptly) {
  display.ScriptPresents({DisplayResult::kDeviceLost});
  display.ScriptCooperativeLevel({DisplayResult::kDeviceLost});  // lost for good
  control->StartStereo();
  ASSERT_TRUE(display.WaitForPresents(1, 5s));
  std::this_thread::sleep_for(50ms);
  const auto start = std::chrono::steady_clock::now();
  control->StopStereo();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
}

// Port names through the control object, on the fake serial backend.
TEST(EmitterControl, PortNameRules) {
  FakeDisplay display;
  test::FakeSerial serial;
  CStereoControl control(0);
  testing::internal::CaptureStderr();
  control.SetCOMPort(u"");  // equal to the initial empty name: nothing at all
  EXPECT_TRUE(serial.OpenedPaths().empty());

  control.SetCOMPort(u"ttyUSB3");
  control.SetCOMPort(u"ttyUSB3");  // same name: not reopened
  EXPECT_EQ(serial.OpenedPaths(), std::vector<std::string>{"/dev/ttyUSB3"});
  control.SetGlassesTimeOffset(300);
  control.SetTransparentTimePercent(-1);
  EXPECT_EQ(serial.Writes(), (std::vector<std::vector<uint8_t>>{{0x54, 0xED, 0x01, 0x2C, 0x6E},
                                                                {0x54, 0xED, 0x02, 0xFF, 0x42}}));

  control.SetCOMPort(u"");  // closes the old port, then tries the bare prefix
  EXPECT_EQ(serial.Closes(), 1);
  EXPECT_EQ(serial.OpenedPaths().back(), "/dev/");
  control.SetCOMPort(u"ttyUSB3");
  EXPECT_EQ(serial.OpenDevices(), 1);
  testing::internal::GetCapturedStderr();

  // A name that cannot be converted: the old port is closed and gone, the
  // old name kept, and the exception reaches the caller.
  const char16_t bad[] = {0xD800, 0};
  EXPECT_THROW(control.SetCOMPort(bad), std::runtime_error);
  EXPECT_EQ(control.emitter, nullptr);
  EXPECT_EQ(control.comPortName, u"ttyUSB3");
  EXPECT_EQ(serial.OpenDevices(), 0);
}

// A port that does not open is reported once; naming it again does not
// retry it, naming another port first does.
TEST(EmitterControl, ADeadPortIsReportedOnceAndNotRetriedUnderItsOwnName) {
  FakeDisplay display;
  test::FakeSerial serial;
  CStereoControl control(0);
  serial.SetOpenFails(true);
  testing::internal::CaptureStderr();
  control.SetCOMPort(u"ttyUSB7");
  control.SetCOMPort(u"ttyUSB7");
  control.SetGlassesTimeOffset(5);  // the dead port sends nothing
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error: Unable to open COM port.\n");
  EXPECT_EQ(serial.OpenedPaths(), std::vector<std::string>{"/dev/ttyUSB7"});
  EXPECT_EQ(serial.WriteCalls(), 0);

  serial.SetOpenFails(false);
  control.SetCOMPort(u"ttyUSB8");
  control.SetCOMPort(u"ttyUSB7");
  EXPECT_EQ(serial.OpenedPaths(),
            (std::vector<std::string>{"/dev/ttyUSB7", "/dev/ttyUSB8", "/dev/ttyUSB7"}));
  EXPECT_EQ(serial.OpenDevices(), 1);
}

}  // namespace
}  // namespace velmora
