// CPU time the whole process uses per second while a movie sits at its end
// of file, playing, beside the same while paused, as a host would see it:
// a window of its own, the stereo display started (or not, in mode engine),
// the movie played to its end through the exported functions.
//
//   velmora_bench_eof_cpu MODE CLIP [SECONDS] [WIDTHxHEIGHT]
// Modes:
//   display  the stereo display runs throughout
//   engine   the stereo display is never started: the engine's own cost
// Prints {"eof_cpu_per_s": ..., "paused_cpu_per_s": ..., ...}: CPU seconds
// per wall second over SECONDS (default 3) of each state.
#include <velmora/velmora.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <optional>
#include <string>
#include <thread>

#include "host_window.h"
#include "support/stats.h"
#include "utf16.h"

namespace {

using velmora::bench::NowNs;

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

int64_t ProcessCpuNs() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// CPU seconds per wall second over the next `seconds`.
double CpuPerSecond(double seconds) {
  const int64_t cpu = ProcessCpuNs();
  const int64_t wall = NowNs();
  SleepMs(int(seconds * 1000));
  return double(ProcessCpuNs() - cpu) / double(NowNs() - wall);
}

// Plays to the end of the file and then until the position has stood still
// for 500 ms, so that the last frames have been shown. False on a time-out.
bool PlayToTheLastFrame(VelmoraHandle handle) {
  const int64_t deadline = NowNs() + (VelmoraPlayerGetDuration(handle) + 10000) * 1'000'000;
  VelmoraPlayerPlay(handle);
  while (!VelmoraPlayerIsEOF(handle)) {
    if (NowNs() > deadline) return false;
    SleepMs(20);
  }
  int64_t position = VelmoraPlayerGetCurrentPlayingTime(handle);
  for (int stillMs = 0; stillMs < 500; SleepMs(20)) {
    if (NowNs() > deadline) return false;
    const int64_t now = VelmoraPlayerGetCurrentPlayingTime(handle);
    stillMs = now == position ? stillMs + 20 : 0;
    position = now;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s display|engine CLIP [SECONDS] [WIDTHxHEIGHT]\n", argv[0]);
    return 2;
  }
  const std::string mode = argv[1];
  if (mode != "display" && mode != "engine") return 2;
  const std::optional<std::u16string> path = velmora::play::Utf8ToUtf16(argv[2]);
  if (!path) return 2;
  double seconds = 3.0;
  if (argc > 3 && std::sscanf(argv[3], "%lf", &seconds) != 1) return 2;
  int width = 960;
  int height = 540;
  if (argc > 4 && std::sscanf(argv[4], "%dx%d", &width, &height) != 2) return 2;

  velmora::play::HostWindow window;
  std::string error;
  if (!window.Open(width, height, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  VelmoraHandle handle = VelmoraCreateNew(window.VideoId());
  if (mode == "display") VelmoraStereoStart(handle);
  VelmoraPlayerOpen(handle, reinterpret_cast<const VelmoraChar*>(path->c_str()));
  if (!VelmoraPlayerIsOpened(handle) || !PlayToTheLastFrame(handle)) {
    std::fprintf(stderr, "the movie did not play to its end\n");
    VelmoraDispose(handle);
    return 1;
  }

  velmora::bench::JsonReport report;
  report.Add("eof_cpu_per_s", CpuPerSecond(seconds));
  report.Add("eof_still_playing", int64_t(VelmoraPlayerIsPlaying(handle)));
  VelmoraPlayerPause(handle);
  SleepMs(300);
  report.Add("paused_cpu_per_s", CpuPerSecond(seconds));
  report.Add("last_position_ms", VelmoraPlayerGetCurrentPlayingTime(handle));
  report.Add("duration_ms", VelmoraPlayerGetDuration(handle));
  VelmoraStereoStop(handle);
  VelmoraDispose(handle);
  window.Close();
  report.Print();
  return 0;
}
