// Time a seek takes to land, as a host sees it: a window of its own, the
// stereo display started, the movie opened, played for a moment and paused,
// then sought to TARGET_MS and back to the start, SEEKS times. The landing
// time runs from the call of VelmoraPlayerSeek to the upload of the landing
// picture by the renderer (the first upload after the call: the movie is
// paused, so nothing else is uploaded). On a movie whose key frames are far
// apart it is the time to decode from the key frame before the target to
// the target.
//
//   velmora_bench_seek CLIP TARGET_MS [SEEKS] [WIDTHxHEIGHT]
// Prints {"landing_ms": [...], "landing_median_ms": ..., "position_ms": [...],
// ...}: each seek's landing time (NaN when it never landed), and the position
// it landed on.
#include <velmora/velmora.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host_window.h"
#include "support/stats.h"
#include "support/timing_display.h"
#include "utf16.h"

namespace {

using velmora::bench::NowNs;
using velmora::bench::TimingDisplay;

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Waits until a movie picture is uploaded after `since`; its time, or 0 after
// `timeoutMs`.
int64_t UploadAfter(const TimingDisplay& display, int64_t since, int timeoutMs) {
  const int64_t deadline = NowNs() + int64_t(timeoutMs) * 1'000'000;
  while (NowNs() < deadline) {
    const int64_t upload = display.LastMovieUploadNs();
    if (upload > since) return upload;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return 0;
}

// Waits until no picture has been uploaded for `quietMs` (at most 10 s).
void WaitForQuiet(const TimingDisplay& display, int quietMs) {
  const int64_t deadline = NowNs() + 10'000'000'000LL;
  while (NowNs() < deadline && NowNs() - display.LastMovieUploadNs() < quietMs * 1'000'000LL) {
    SleepMs(10);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s CLIP TARGET_MS [SEEKS] [WIDTHxHEIGHT]\n", argv[0]);
    return 2;
  }
  const std::optional<std::u16string> path = velmora::play::Utf8ToUtf16(argv[1]);
  if (!path) return 2;
  long long target = 0;
  if (std::sscanf(argv[2], "%lld", &target) != 1) return 2;
  int seeks = 3;
  if (argc > 3 && (std::sscanf(argv[3], "%d", &seeks) != 1 || seeks < 1)) return 2;
  int width = 960;
  int height = 540;
  if (argc > 4 && std::sscanf(argv[4], "%dx%d", &width, &height) != 2) return 2;

  TimingDisplay display(TimingDisplay::Backend::kReal, 0, false);
  velmora::play::HostWindow window;
  std::string error;
  if (!window.Open(width, height, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  VelmoraHandle handle = VelmoraCreateNew(window.VideoId());
  VelmoraStereoStart(handle);
  VelmoraPlayerOpen(handle, reinterpret_cast<const VelmoraChar*>(path->c_str()));
  if (!VelmoraPlayerIsOpened(handle)) {
    std::fprintf(stderr, "the movie does not open\n");
    VelmoraDispose(handle);
    return 1;
  }
  VelmoraPlayerPlay(handle);
  const int64_t started = NowNs();
  if (UploadAfter(display, 0, 10000) == 0) {
    std::fprintf(stderr, "no picture after Play\n");
    VelmoraDispose(handle);
    return 1;
  }
  SleepMs(500);
  VelmoraPlayerPause(handle);
  WaitForQuiet(display, 300);

  std::vector<double> landings;
  std::vector<double> positions;
  for (int i = 0; i < seeks; ++i) {
    const int64_t asked = NowNs();
    VelmoraPlayerSeek(handle, target);
    const int64_t landed = UploadAfter(display, asked, 20000);
    landings.push_back(landed ? double(landed - asked) / 1e6 : NAN);
    WaitForQuiet(display, 300);
    positions.push_back(double(VelmoraPlayerGetCurrentPlayingTime(handle)));
    // Back to the start (a key frame: at once), for the next seek to decode
    // the same stretch again.
    const int64_t back = NowNs();
    VelmoraPlayerSeek(handle, 0);
    UploadAfter(display, back, 20000);
    WaitForQuiet(display, 300);
  }

  std::vector<double> landed;
  for (double landing : landings) {
    if (std::isfinite(landing)) landed.push_back(landing);
  }
  velmora::bench::JsonReport report;
  report.Add("landing_ms", landings);
  report.Add("landing_median_ms",
             landed.size() == landings.size() ? velmora::bench::Median(landed) : NAN);
  report.Add("position_ms", positions);
  report.Add("target_ms", int64_t(target));
  report.Add("seconds", double(NowNs() - started) / 1e9);
  VelmoraStereoStop(handle);
  VelmoraDispose(handle);
  window.Close();
  report.Print();
  return 0;
}
