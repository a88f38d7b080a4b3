// Port names and movie paths with an unpaired surrogate: the conversion's
// runtime error is raised inside the library, stopped at the C boundary, and
// leaves the state the operations define; the object keeps working.
#include <gtest/gtest.h>
#include <velmora/velmora.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>

#include "api/stereo_control.h"
#include "engine/ff_player.h"
#include "fakes/fake_display.h"
#include "media/fixtures.h"
#include "platform/serial/serial.h"
#include "reliability/reliability_support.h"

namespace velmora::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr uintptr_t kFakeWindow = 42;
constexpr char kConversionError[] = "Failed to calculate buffer size for conversion.";

// A lone high surrogate in the middle, a lone low one at the end.
const std::u16string kBadNames[] = {
    std::u16string{u'C', u'O', u'M', char16_t(0xD800), u'3'},
    std::u16string{u'/', u't', u'm', u'p', u'/', char16_t(0xDC00)},
};

CStereoControl* Control(VelmoraHandle handle) { return reinterpret_cast<CStereoControl*>(handle); }

// The line `line` gets sync packets within a generous time, or stays quiet
// for a while.
bool PacketsArrive(EmitterLines& lines, int line) {
  const size_t before = lines.Received(line);
  const Clock::time_point deadline = Clock::now() + 2s;
  while (Clock::now() < deadline) {
    if (lines.Received(line) > before) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

bool StaysQuiet(EmitterLines& lines, int line) {
  std::this_thread::sleep_for(100ms);  // bytes already on the way arrive
  const size_t before = lines.Received(line);
  std::this_thread::sleep_for(300ms);
  return lines.Received(line) == before;
}

TEST(InvalidUtf16, TheConversionErrorIsRaisedInsideTheLibrary) {
  CStereoControl control(0);
  for (const std::u16string& name : kBadNames) {
    try {
      control.SetCOMPort(name);
      ADD_FAILURE() << "no error for a port name";
    } catch (const std::runtime_error& error) {
      EXPECT_STREQ(error.what(), kConversionError);
    }
    try {
      control.engine->Open(name);
      ADD_FAILURE() << "no error for a path";
    } catch (const std::runtime_error& error) {
      EXPECT_STREQ(error.what(), kConversionError);
    }
  }
}

TEST(InvalidUtf16, APortNameClosesTheOldPortAndKeepsTheOldName) {
  FakeDisplay display;
  display.SetPresentDelay(4ms);
  EmitterLines lines;
  VelmoraHandle handle = VelmoraCreateNew(kFakeWindow);
  const std::u16string first = lines.Name(0);
  VelmoraStereoSetCOMPort(handle, first.c_str());
  VelmoraStereoStart(handle);
  ASSERT_TRUE(PacketsArrive(lines, 0));

  for (const std::u16string& name : kBadNames) {
    SCOPED_TRACE(std::string(name.begin(), name.end()));
    testing::internal::CaptureStderr();
    EXPECT_NO_THROW(VelmoraStereoSetCOMPort(handle, name.c_str()));
    // The old port is closed and released: no more packets, and the line
    // can be opened for exclusive use again.
    EXPECT_TRUE(StaysQuiet(lines, 0));
    EXPECT_EQ(Control(handle)->emitter, nullptr);
    EXPECT_NE(CreateSerialDevice(std::string(first.begin(), first.end())), nullptr);
    // No port: the command packets go nowhere.
    VelmoraStereoSetGlassesTimeOffset(handle, 20);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // The old name stays, so naming the old port again changes nothing.
    EXPECT_EQ(Control(handle)->comPortName, first);
    VelmoraStereoSetCOMPort(handle, first.c_str());
    EXPECT_TRUE(StaysQuiet(lines, 0));
  }

  // Another name opens its port as usual.
  VelmoraStereoSetCOMPort(handle, lines.Name(1).c_str());
  EXPECT_TRUE(PacketsArrive(lines, 1));
  VelmoraDispose(handle);
}

TEST(InvalidUtf16, APathLeavesTheFailedOpenStateAndTheNextOpenPlays) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  const std::u16string movie = Utf16(H264AacKeyEverySecondMkv());
  VelmoraHandle handle = VelmoraCreateNew(0);
  VelmoraPlayerOpen(handle, movie.c_str());
  VelmoraPlayerPlay(handle);
  ASSERT_EQ(VelmoraPlayerIsPlaying(handle), 1);

  for (const std::u16string& name : kBadNames) {
    EXPECT_NO_THROW(VelmoraPlayerOpen(handle, name.c_str()));
    // The movie that played was closed first; the new open stopped at the
    // conversion, with its stages and decoders made and no container.
    const CFFPlayer& engine = *Control(handle)->engine;
    EXPECT_EQ(VelmoraPlayerIsOpened(handle), 0);
    EXPECT_EQ(engine.formatContext.load(), nullptr);
    EXPECT_NE(engine.videoStage, nullptr);
    EXPECT_NE(engine.audioDecoder, nullptr);
    EXPECT_EQ(engine.demuxThread, nullptr);
    VelmoraPlayerPlay(handle);
    EXPECT_EQ(VelmoraPlayerIsPlaying(handle), 0);
    EXPECT_EQ(VelmoraPlayerGetDuration(handle), 0);
  }

  VelmoraPlayerOpen(handle, movie.c_str());
  ASSERT_EQ(VelmoraPlayerIsOpened(handle), 1);
  VelmoraPlayerPlay(handle);
  const Clock::time_point deadline = Clock::now() + 10s;
  while (VelmoraPlayerGetCurrentPlayingTime(handle) == 0 && Clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_GT(VelmoraPlayerGetCurrentPlayingTime(handle), 0);
  VelmoraDispose(handle);
}

}  // namespace
}  // namespace velmora::test
