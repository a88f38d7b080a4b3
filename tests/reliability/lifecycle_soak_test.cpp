// Lifecycle soak: hundreds of movies opened and closed on one control object,
// and dozens of control objects made, played and disposed. After a warm-up,
// the process's open descriptors, threads and resident memory must come back
// to where they started: every cycle gives back what it took.
#include <gtest/gtest.h>
#include <malloc.h>
#include <velmora/velmora.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "fakes/fake_display.h"
#include "media/fixtures.h"
#include "reliability/reliability_support.h"

namespace velmora::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr uintptr_t kWindow = 42;
// Resident memory may stay this much above the start (allocator caches).
constexpr long kResidentToleranceKb = 24 * 1024;

class LifecycleSoak : public ::testing::Test {
 protected:
  void SetUp() override {
    // The real waveform layer on SDL's silent driver, which plays in real time.
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    display.SetPresentDelay(8ms);
    movies = {Utf16(H264AacKeyEverySecondMkv()), Utf16(Mpeg4TwoSoundTracksMkv())};
  }

  // Waits until `done` answers true or `timeout` passes.
  static bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const Clock::time_point deadline = Clock::now() + timeout;
    while (!done()) {
      if (Clock::now() > deadline) return false;
      std::this_thread::sleep_for(5ms);
    }
    return true;
  }

  static ProcessCounts Settled() {
    malloc_trim(0);
    return ReadProcessCounts();
  }

  // Descriptors and threads come back exactly (give the threads a moment to
  // leave); resident memory within the tolerance, where it means something.
  static void ExpectBackTo(const ProcessCounts& start, const char* what) {
    ProcessCounts now;
    const bool settled = SettlesTo(
        [&](const ProcessCounts& counts) {
          now = counts;
          return counts.fds == start.fds && counts.threads == start.threads;
        },
        5s);
    EXPECT_TRUE(settled) << what << ": descriptors " << start.fds << " -> " << now.fds
                         << ", threads " << start.threads << " -> " << now.threads;
    now = Settled();
    std::printf("%s: descriptors %d -> %d, threads %d -> %d, resident %ld -> %ld KiB\n", what,
                start.fds, now.fds, start.threads, now.threads, start.residentKb, now.residentKb);
    if (!kSanitizedBuild) {
      EXPECT_LE(now.residentKb, start.residentKb + kResidentToleranceKb) << what;
    }
  }

  FakeDisplay display;
  EmitterLines lines;
  std::vector<std::u16string> movies;
};

TEST_F(LifecycleSoak, OpenCloseCyclesGiveBackWhatTheyTake) {
  VelmoraHandle handle = VelmoraCreateNew(kWindow);
  ASSERT_NE(handle, nullptr);
  VelmoraStereoSetCOMPort(handle, lines.Name(0).c_str());
  VelmoraStereoStart(handle);

  // Every tenth cycle plays until pictures flow, every other one closes a
  // movie that has just started playing, the rest close at once.
  auto cycle = [&](int i) {
    VelmoraPlayerOpen(handle, movies[size_t(i % 2)].c_str());
    ASSERT_EQ(VelmoraPlayerIsOpened(handle), 1) << "cycle " << i;
    if (i % 10 == 0) {
      VelmoraPlayerPlay(handle);
      EXPECT_TRUE(WaitFor([&] { return VelmoraPlayerGetCurrentPlayingTime(handle) > 0; }, 10s))
          << "cycle " << i;
    } else if (i % 2 == 0) {
      VelmoraPlayerPlay(handle);
      std::this_thread::sleep_for(20ms);
    }
    VelmoraPlayerClose(handle);
    ASSERT_EQ(VelmoraPlayerIsOpened(handle), 0) << "cycle " << i;
  };

  // The warm-up makes what lives as long as the object (the audio device,
  // the display's textures) and fills the allocator's caches.
  for (int i = 0; i < 10; ++i) cycle(i);
  const ProcessCounts start = Settled();
  const int cycles = Scaled(200);
  for (int i = 0; i < cycles; ++i) {
    cycle(i);
    if (HasFatalFailure()) break;
  }
  ExpectBackTo(start, (std::to_string(cycles) + " open/close cycles").c_str());

  VelmoraDispose(handle);
}

TEST_F(LifecycleSoak, CreatePlayDisposeCyclesGiveBackWhatTheyTake) {
  // One object's whole life: display, emitter, a movie playing until sound
  // reaches the output (the audio device exists), then disposal.
  auto cycle = [&](int i) {
    VelmoraHandle handle = VelmoraCreateNew(kWindow);
    ASSERT_NE(handle, nullptr);
    VelmoraStereoSetCOMPort(handle, lines.Name(i % 2).c_str());
    VelmoraStereoStart(handle);
    VelmoraPlayerOpen(handle, movies[size_t(i % 2)].c_str());
    VelmoraPlayerPlay(handle);
    EXPECT_TRUE(WaitFor([&] { return VelmoraPlayerGetVolume(handle) != 0; }, 10s))
        << "cycle " << i << ": no audio device";
    VelmoraDispose(handle);
  };

  for (int i = 0; i < 5; ++i) cycle(i);
  const ProcessCounts start = Settled();
  const int cycles = Scaled(50);
  for (int i = 0; i < cycles; ++i) {
    cycle(i);
    if (HasFatalFailure()) break;
  }
  ExpectBackTo(start, (std::to_string(cycles) + " create/play/dispose cycles").c_str());
  EXPECT_EQ(display.LiveDevices(), 0);
  EXPECT_EQ(display.LiveTextures(), 0);
}

}  // namespace
}  // namespace velmora::test
