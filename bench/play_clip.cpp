// Plays a clip through the exported functions, as a host would: a window of
// its own, the stereo display started, the movie opened and played to its
// end, then everything disposed.
//
//   velmora_bench_play MODE CLIP [WIDTHxHEIGHT]
// Modes:
//   play     nothing instrumented; bench/run reads the process's CPU time and
//            peak memory. Prints {"movie_seconds": ..., "wall_seconds": ...}.
//   play-paced  the same on the paced display layer of TimingDisplay (no
//            window, nothing drawn), to tell the engine's cost from drawing's.
//   startup  the display layer is timed: prints the time from the call of
//            VelmoraPlayerOpen (followed by VelmoraPlayerPlay) to the first
//            picture uploaded by the renderer, and to its first present.
//   avsync   the display layer and the audio layer are timed: prints the
//            offset of each white flash's first present from the onset of
//            the beep that goes with it (positive: audio early).
// The window is 960x540 unless given.
#include <velmora/velmora.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host_window.h"
#include "support/audio_onsets.h"
#include "support/stats.h"
#include "support/timing_display.h"
#include "utf16.h"

namespace {

using velmora::bench::AudioOnsets;
using velmora::bench::NowNs;
using velmora::bench::TimingDisplay;

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Plays the open movie to its end. At the end of the input the host pauses,
// which stops the reading; the stages then deliver what they may, and the
// movie counts as over once the position has stood still for 400 ms.
void PlayToEnd(VelmoraHandle handle) {
  const int64_t durationMs = VelmoraPlayerGetDuration(handle);
  const int64_t deadline = NowNs() + (durationMs + 10000) * 1'000'000;
  VelmoraPlayerPlay(handle);
  while (!VelmoraPlayerIsEOF(handle) && NowNs() < deadline) SleepMs(20);
  VelmoraPlayerPause(handle);
  int64_t position = VelmoraPlayerGetCurrentPlayingTime(handle);
  int stillFor = 0;
  while (stillFor < 400 && NowNs() < deadline) {
    SleepMs(20);
    const int64_t now = VelmoraPlayerGetCurrentPlayingTime(handle);
    stillFor = now == position ? stillFor + 20 : 0;
    position = now;
  }
}

// Onsets of the flashes: the first present of each run of presents that
// showed a white picture.
std::vector<int64_t> FlashOnsets(const std::vector<TimingDisplay::Present>& presents) {
  std::vector<int64_t> onsets;
  bool previous = false;
  for (const TimingDisplay::Present& present : presents) {
    if (present.flash && !previous) onsets.push_back(present.ns);
    previous = present.flash;
  }
  return onsets;
}

// Offsets in ms, flash minus beep (audio late is negative), paired in order:
// the clip has one flash and one beep per second from its first frame on, and
// its last frames are the ones never shown, so a list that is longer than the
// other has its extra entries at the end.
std::vector<double> Offsets(const std::vector<int64_t>& flashes,
                            const std::vector<int64_t>& beeps) {
  std::vector<double> offsets;
  for (size_t i = 0; i < flashes.size() && i < beeps.size(); ++i) {
    offsets.push_back(double(flashes[i] - beeps[i]) / 1e6);
  }
  return offsets;
}

// The offset whose size is at the given percentile, with its sign.
double SignedPercentileBySize(const std::vector<double>& values, double p) {
  std::vector<double> sizes;
  for (double v : values) sizes.push_back(std::fabs(v));
  const double size = velmora::bench::Percentile(sizes, p);
  double best = 0.0;
  double bestDistance = INFINITY;
  for (double v : values) {
    if (std::fabs(std::fabs(v) - size) < bestDistance) {
      bestDistance = std::fabs(std::fabs(v) - size);
      best = v;
    }
  }
  return best;
}

std::vector<double> IntervalsMs(const std::vector<TimingDisplay::Present>& presents) {
  std::vector<double> intervals;
  for (size_t i = 1; i < presents.size(); ++i) {
    intervals.push_back(double(presents[i].ns - presents[i - 1].ns) / 1e6);
  }
  return intervals;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s play|play-paced|startup|avsync CLIP [WIDTHxHEIGHT]\n", argv[0]);
    return 2;
  }
  const std::string mode = argv[1];
  const std::optional<std::u16string> converted = velmora::play::Utf8ToUtf16(argv[2]);
  if (!converted) return 2;
  const std::u16string path = *converted;
  int width = 960;
  int height = 540;
  if (argc > 3 && std::sscanf(argv[3], "%dx%d", &width, &height) != 2) return 2;
  if (mode != "play" && mode != "play-paced" && mode != "startup" && mode != "avsync") return 2;

  std::unique_ptr<TimingDisplay> display;
  std::unique_ptr<AudioOnsets> audio;
  if (mode == "play-paced") {
    display = std::make_unique<TimingDisplay>(TimingDisplay::Backend::kPaced, 60, false);
  } else if (mode != "play") {
    display = std::make_unique<TimingDisplay>(TimingDisplay::Backend::kReal, 0, mode == "avsync");
  }
  if (mode == "avsync") audio = std::make_unique<AudioOnsets>();

  // The paced layer draws nowhere and needs no window.
  velmora::play::HostWindow window;
  std::string error;
  if (mode != "play-paced" && !window.Open(width, height, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  const int64_t wallStart = NowNs();
  VelmoraHandle handle = VelmoraCreateNew(mode == "play-paced" ? 1 : window.Id());
  VelmoraStereoStart(handle);
  velmora::bench::JsonReport report;

  if (mode == "startup") {
    SleepMs(300);  // the display is running before the movie is opened
    const int64_t start = NowNs();
    VelmoraPlayerOpen(handle, reinterpret_cast<const VelmoraChar*>(path.c_str()));
    const int64_t opened = NowNs();
    VelmoraPlayerPlay(handle);
    // The first upload, then the first present that shows it.
    const int64_t deadline = NowNs() + 10'000'000'000LL;
    int64_t present = 0;
    while (present == 0 && NowNs() < deadline) {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      if (display->FirstMovieUploadNs() == 0) continue;
      for (const TimingDisplay::Present& p : display->Presents()) {
        if (p.drewMovie) {
          present = p.ns;
          break;
        }
      }
    }
    const int64_t upload = display->FirstMovieUploadNs();
    report.Add("open_ms", double(opened - start) / 1e6);
    report.Add("first_upload_ms", upload ? double(upload - start) / 1e6 : NAN);
    report.Add("first_present_ms", present ? double(present - start) / 1e6 : NAN);
  } else {
    VelmoraPlayerOpen(handle, reinterpret_cast<const VelmoraChar*>(path.c_str()));
    report.Add("movie_seconds", double(VelmoraPlayerGetDuration(handle)) / 1000.0);
    PlayToEnd(handle);
  }

  if (mode == "avsync") {
    const std::vector<TimingDisplay::Present> presents = display->Presents();
    const std::vector<int64_t> flashes = FlashOnsets(presents);
    const std::vector<int64_t> beeps = audio->OnsetsNs();
    const std::vector<double> offsets = Offsets(flashes, beeps);
    report.Add("flashes", int64_t(flashes.size()));
    report.Add("beeps", int64_t(beeps.size()));
    report.Add("offsets_ms", offsets);
    report.Add("offset_median_ms", velmora::bench::Median(offsets));
    report.Add("offset_p95_ms", SignedPercentileBySize(offsets, 95.0));
    const std::vector<double> intervals = IntervalsMs(presents);
    report.Add("flip_interval_median_ms", velmora::bench::Median(intervals));
    report.Add("flip_interval_p99_ms", velmora::bench::Percentile(intervals, 99.0));
  }

  VelmoraStereoStop(handle);
  VelmoraDispose(handle);
  report.Add("wall_seconds", double(NowNs() - wallStart) / 1e9);
  report.Print();
  return 0;
}
