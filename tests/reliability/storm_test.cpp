// Concurrency storms on one control object: four host threads call random
// exports for a bounded time, then the object is disposed; and rounds in
// which disposal meets a movie that is still playing. The host's rules are
// kept: one thread owns StereoStart and StereoStop, and Dispose overlaps no
// other call. A watchdog turns a deadlock into a failure that names the calls
// in progress; the sanitizer builds turn races and memory faults into
// failures.
#include <gtest/gtest.h>
#include <velmora/velmora.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "fakes/fake_display.h"
#include "fakes/fake_wave_out.h"
#include "media/fixtures.h"
#include "reliability/reliability_support.h"
#include "support/scratch_dir.h"
#include "support/pty.h"

namespace velmora::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The fake display makes a device on any window but 0.
constexpr uintptr_t kWindow = 42;
constexpr int kHostThreads = 4;
// Longest any single export may take before it counts as hung.
constexpr auto kCallBound = 15s;

struct Action {
  const char* name;
  int weight;
  std::function<void(VelmoraHandle, std::mt19937&)> run;
};

int Uniform(std::mt19937& rng, int low, int high) {
  return std::uniform_int_distribution<int>(low, high)(rng);
}

// Every export but the three whose calls must not overlap (start, stop,
// dispose), weighted so that cheap calls come often and opens now and then.
std::vector<Action> HostActions(const std::vector<std::u16string>& paths,
                                const std::vector<std::u16string>& ports) {
  auto pick = [](const std::vector<std::u16string>& list, std::mt19937& rng) {
    return list[size_t(Uniform(rng, 0, int(list.size()) - 1))].c_str();
  };
  return {
      {"Open", 2, [=](VelmoraHandle h, std::mt19937& r) { VelmoraPlayerOpen(h, pick(paths, r)); }},
      {"Close", 1, [](VelmoraHandle h, std::mt19937&) { VelmoraPlayerClose(h); }},
      {"Play", 4, [](VelmoraHandle h, std::mt19937&) { VelmoraPlayerPlay(h); }},
      {"Pause", 2, [](VelmoraHandle h, std::mt19937&) { VelmoraPlayerPause(h); }},
      {"Stop", 1, [](VelmoraHandle h, std::mt19937&) { VelmoraPlayerStop(h); }},
      {"Seek", 3,
       [](VelmoraHandle h, std::mt19937& r) { VelmoraPlayerSeek(h, Uniform(r, -500, 5000)); }},
      {"SetAudioTrack", 2,
       [](VelmoraHandle h, std::mt19937& r) { VelmoraPlayerSetAudioTrack(h, Uniform(r, -1, 2)); }},
      {"Queries", 6,
       [](VelmoraHandle h, std::mt19937&) {
         VelmoraPlayerIsOpened(h);
         VelmoraPlayerIsPlaying(h);
         VelmoraPlayerIsEOF(h);
         VelmoraPlayerGetDuration(h);
         VelmoraPlayerGetCurrentPlayingTime(h);
         VelmoraPlayerGetNumberOfAudioTracks(h);
         VelmoraStereoIsStarted(h);
         VelmoraStereoGetFrequency(h);
       }},
      {"SetVolume", 2,
       [](VelmoraHandle h, std::mt19937& r) { VelmoraPlayerSetVolume(h, Uniform(r, 0, 70000)); }},
      {"Mute", 2, [](VelmoraHandle h, std::mt19937& r) { VelmoraPlayerMute(h, Uniform(r, 0, 1)); }},
      {"GetVolume", 1, [](VelmoraHandle h, std::mt19937&) { VelmoraPlayerGetVolume(h); }},
      {"EyeSettings", 3,
       [](VelmoraHandle h, std::mt19937& r) {
         VelmoraStereoLRBoth(h, Uniform(r, 0, 3));
         VelmoraStereoSwapLR(h, Uniform(r, 0, 1));
         VelmoraStereoVerticalLR(h, Uniform(r, 0, 1));
         if (Uniform(r, 0, 9) == 0) VelmoraStereoWindowSizeChanged(h);
       }},
      {"SetCOMPort", 1,
       [=](VelmoraHandle h, std::mt19937& r) { VelmoraStereoSetCOMPort(h, pick(ports, r)); }},
      {"GlassesPackets", 2,
       [](VelmoraHandle h, std::mt19937& r) {
         VelmoraStereoSetGlassesTimeOffset(h, Uniform(r, -300, 300));
         VelmoraStereoSetTransparentTimePercent(h, Uniform(r, 0, 255));
       }},
  };
}

// The calls of one storm thread: which one runs now, how many ran and the
// longest each took.
struct ThreadLog {
  std::atomic<const char*> current{"(none)"};
  std::atomic<int> calls{0};
  std::map<std::string, Clock::duration> longest;
};

class Storm {
 public:
  Storm(VelmoraHandle handle, std::vector<Action> actions, uint32_t seed)
      : handle(handle), actions(std::move(actions)), seed(seed) {
    for (const Action& action : this->actions) totalWeight += action.weight;
  }

  // Runs the host threads until `length` has passed; thread 0 also starts
  // and stops the stereo display.
  void Run(std::chrono::milliseconds length) {
    const Clock::time_point end = Clock::now() + length;
    std::vector<std::thread> threads;
    for (int t = 0; t < kHostThreads; ++t) {
      threads.emplace_back([this, t, end] { HostThread(t, end); });
    }
    for (std::thread& thread : threads) thread.join();
  }

  // "thread 0: Seek (1523 calls); ..." for the watchdog.
  std::string Status() const {
    std::ostringstream text;
    text << "storm seed " << seed << ";";
    for (int t = 0; t < kHostThreads; ++t) {
      text << " thread " << t << " in " << logs[t].current.load() << " (" << logs[t].calls
           << " calls done);";
    }
    return text.str();
  }

  const ThreadLog& Log(int thread) const { return logs[thread]; }

  int TotalCalls() const {
    int total = 0;
    for (const ThreadLog& log : logs) total += log.calls;
    return total;
  }

 private:
  void HostThread(int t, Clock::time_point end) {
    std::mt19937 rng(seed + uint32_t(t));
    ThreadLog& log = logs[t];
    while (Clock::now() < end) {
      const Action* action = Choose(rng);
      const bool stereo = t == 0 && Uniform(rng, 0, 9) == 0;
      const char* name = stereo ? "StereoStartStop" : action->name;
      log.current = name;
      const Clock::time_point start = Clock::now();
      if (stereo) {
        if (VelmoraStereoIsStarted(handle)) {
          VelmoraStereoStop(handle);
        } else {
          VelmoraStereoStart(handle);
        }
      } else {
        action->run(handle, rng);
      }
      Clock::duration& longest = log.longest[name];
      longest = std::max(longest, Clock::now() - start);
      log.current = "(between calls)";
      ++log.calls;
    }
    log.current = "(finished)";
  }

  const Action* Choose(std::mt19937& rng) const {
    int ticket = Uniform(rng, 0, totalWeight - 1);
    for (const Action& action : actions) {
      if (ticket < action.weight) return &action;
      ticket -= action.weight;
    }
    return &actions.back();
  }

  VelmoraHandle handle;
  std::vector<Action> actions;
  uint32_t seed;
  int totalWeight = 0;
  std::array<ThreadLog, kHostThreads> logs;
};

class ConcurrencyStorm : public ::testing::Test {
 protected:
  void SetUp() override {
    display.SetPresentDelay(4ms);  // about 250 flips a second
    paths = {Utf16(H264AacKeyEverySecondMkv()), Utf16(Mpeg4TwoSoundTracksMkv()),
             u"/nonexistent/velmora/missing.mp4", Utf16(ScratchDir())};
    ports = {lines.Name(0), lines.Name(1), u"", u"velmora-no-such-port"};
    seed = uint32_t(std::random_device{}());
    RecordProperty("seed", std::to_string(seed));
  }

  // Every call of every thread returned within the bound, and each thread
  // got through a fair number of them.
  void ExpectNoCallHung(const Storm& storm) {
    for (int t = 0; t < kHostThreads; ++t) {
      EXPECT_GE(storm.Log(t).calls, 10) << "thread " << t << " made little progress";
      for (const auto& [name, longest] : storm.Log(t).longest) {
        EXPECT_LT(longest, kCallBound) << name << " on thread " << t;
      }
    }
  }

  // The object still works as a whole: a movie opens, plays and closes; the
  // display flips and the chosen emitter line gets the sync packets.
  void ExpectStillWorking(VelmoraHandle handle) {
    VelmoraStereoSetCOMPort(handle, u"");
    VelmoraStereoSetCOMPort(handle, lines.Name(0).c_str());
    if (!VelmoraStereoIsStarted(handle)) VelmoraStereoStart(handle);
    VelmoraPlayerOpen(handle, paths[0].c_str());
    ASSERT_EQ(VelmoraPlayerIsOpened(handle), 1);
    EXPECT_EQ(VelmoraPlayerGetDuration(handle) / 100, 40);
    VelmoraPlayerPlay(handle);
    const size_t packetsBefore = lines.Received(0);
    const size_t presentsBefore = display.PresentCount();
    const Clock::time_point deadline = Clock::now() + 20s;
    while (VelmoraPlayerGetCurrentPlayingTime(handle) < 400 && Clock::now() < deadline) {
      std::this_thread::sleep_for(10ms);
    }
    EXPECT_GE(VelmoraPlayerGetCurrentPlayingTime(handle), 400);
    EXPECT_GT(display.PresentCount(), presentsBefore);
    EXPECT_GT(lines.Received(0), packetsBefore);
    VelmoraPlayerClose(handle);
    EXPECT_EQ(VelmoraPlayerIsOpened(handle), 0);
  }

  // Nothing is left of a disposed object: no device or texture, no open
  // output, and the display and the emitter line have gone quiet.
  void ExpectNothingLeft() {
    EXPECT_EQ(display.LiveDevices(), 0);
    EXPECT_EQ(display.LiveTextures(), 0);
    EXPECT_EQ(display.LiveSystems(), 0);
    EXPECT_FALSE(output.IsOpen());
    EXPECT_EQ(output.LiveLayers(), 0);
    std::this_thread::sleep_for(100ms);  // bytes already on the lines arrive
    const size_t presents = display.PresentCount();
    const size_t packets = lines.Received(0) + lines.Received(1);
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(display.PresentCount(), presents);
    EXPECT_EQ(lines.Received(0) + lines.Received(1), packets);
    EXPECT_EQ(display.Misuses(), std::vector<std::string>{});
  }

  FakeDisplay display;
  FakeWaveOut output;
  FakeSpeaker speaker{output};
  EmitterLines lines;
  std::vector<std::u16string> paths;
  std::vector<std::u16string> ports;
  uint32_t seed = 0;
};

TEST_F(ConcurrencyStorm, FourHostThreadsOnOneObjectThenDispose) {
  // Bounded by time, so that the slower sanitizer builds storm as long.
  const std::chrono::milliseconds length = 20s;
  VelmoraHandle handle = VelmoraCreateNew(kWindow);
  ASSERT_NE(handle, nullptr);
  Storm storm(handle, HostActions(paths, ports), seed);
  {
    Watchdog watchdog("the storm", length + 120s, [&] { return storm.Status(); });
    storm.Run(length);
    std::printf("storm: %d calls from %d threads in %lld ms\n", storm.TotalCalls(), kHostThreads,
                static_cast<long long>(length.count()));
    ExpectNoCallHung(storm);
    ExpectStillWorking(handle);
    VelmoraPlayerPlay(handle);
    const Clock::time_point start = Clock::now();
    VelmoraDispose(handle);
    EXPECT_LT(Clock::now() - start, kCallBound);
  }
  ExpectNothingLeft();
}

TEST_F(ConcurrencyStorm, DisposeMeetsAPlayingMovie) {
  const int rounds = Scaled(12);
  std::mt19937 rng(seed);
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round) + ", seed " + std::to_string(seed));
    VelmoraHandle handle = VelmoraCreateNew(kWindow);
    ASSERT_NE(handle, nullptr);
    Storm storm(handle, HostActions(paths, ports), seed + uint32_t(round) * 16);
    Watchdog watchdog("storm round " + std::to_string(round), 120s, [&] { return storm.Status(); });
    VelmoraStereoSetCOMPort(handle, lines.Name(round % 2).c_str());
    VelmoraStereoStart(handle);
    storm.Run(std::chrono::milliseconds(Uniform(rng, 200, 1200)));

    // The storm may have left anything; now a movie plays, sometimes with a
    // seek or a stop still landing, while the object goes.
    VelmoraPlayerOpen(handle, paths[size_t(round % 2)].c_str());
    VelmoraPlayerPlay(handle);
    std::this_thread::sleep_for(std::chrono::milliseconds(Uniform(rng, 0, 400)));
    switch (round % 3) {
      case 1:
        VelmoraPlayerSeek(handle, Uniform(rng, 0, 3000));
        break;
      case 2:
        VelmoraPlayerStop(handle);
        break;
    }
    const Clock::time_point start = Clock::now();
    VelmoraDispose(handle);
    EXPECT_LT(Clock::now() - start, kCallBound);
    ExpectNothingLeft();
  }
}

}  // namespace
}  // namespace velmora::test
