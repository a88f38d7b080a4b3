// Plays a clip through the exported functions, as a host would: a window of
// its own, the stereo display started, the movie opened and played to its
// end, then everything disposed.
//
//   velmora_bench_play MODE CLIP [WIDTHxHEIGHT [OUTPUT]]
// Modes:
//   play     nothing instrumented; bench/run reads the process's CPU time and
//            peak memory. Prints {"movie_seconds": ..., "wall_seconds": ...}.
//   play-paced  the same on the paced display layer of TimingDisplay (no
//            window, nothing drawn), to tell the engine's cost from drawing's.
//   play-subtitles  as play, with the clip's first subtitle track shown.
//   startup  the display layer is timed: prints the time from the call of
//            VelmoraPlayerOpen (followed by VelmoraPlayerPlay) to the first
//            picture uploaded by the renderer, and to its first present.
//   avsync   the display layer and the audio layer are timed: prints the
//            offset of each white flash's first present from the onset of
//            the nearest beep (positive: audio early), split into the first
//            flash, the settling time and the steady state from 12 s on; also the time to the first
//            picture and the video decoder's thread count that the engine chooses.
//   e2e      nothing instrumented, for a watcher outside the process
//            (velmora_bench_av_watch): prints {"window": ID} once the window
//            shows, waits for a line on standard input, then opens the movie
//            (paused) and takes the STEPs in order:
//              play, pause  VelmoraPlayerPlay, VelmoraPlayerPause
//              seek:MS      VelmoraPlayerSeek to MS
//              at:MS        waits until the position reaches MS (at most the
//                           movie's length twice and 10 s)
//              wait:MS      sleeps MS
//              end          waits for the end of the movie as play mode does
//                           (pauses at the end of the input)
//            Prints the steady-clock time of the open and of each step
//            ("step_ns": when it acted, i.e. when at: saw its position) and
//            the position then ("step_position_ms").
//   output   the display layer is timed, the stereo output mode is OUTPUT
//            (0 to 8, VelmoraStereoSetOutputMode; 0, page flip, when not
//            given), the clip plays to its end: prints the flips, their
//            median and 99th-percentile interval and the refreshes missed
//            (intervals over 1.5 times the median); bench/run reads the
//            process's CPU time.
// The window is 960x540 unless given.
//   velmora_bench_play e2e CLIP WIDTHxHEIGHT STEP...
#include <velmora/velmora.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "api/stereo_control.h"
#include "audio/wave_playing.h"
#include "decode/ffmpeg.h"
#include "engine/decoder_threads.h"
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

// Waits for the end of the playing movie. At the end of the input the host
// pauses, which stops the reading; the stages then deliver what they may, and
// the movie counts as over once the position has stood still for 400 ms.
void WaitForEnd(VelmoraHandle handle) {
  const int64_t durationMs = VelmoraPlayerGetDuration(handle);
  const int64_t deadline = NowNs() + (2 * durationMs + 10000) * 1'000'000;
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

// Plays the open movie to its end.
void PlayToEnd(VelmoraHandle handle) {
  VelmoraPlayerPlay(handle);
  WaitForEnd(handle);
}

// One step of the e2e mode's script: what the host does next.
struct Step {
  enum Kind { kPlay, kPause, kSeek, kAt, kWait, kEnd } kind;
  int64_t ms = 0;
};

// "play", "pause", "end", "seek:MS", "at:MS" or "wait:MS"; nothing for
// anything else.
std::optional<Step> ParseStep(const std::string& text) {
  if (text == "play") return Step{Step::kPlay};
  if (text == "pause") return Step{Step::kPause};
  if (text == "end") return Step{Step::kEnd};
  const size_t colon = text.find(':');
  if (colon == std::string::npos) return std::nullopt;
  const std::string name = text.substr(0, colon);
  char* rest = nullptr;
  const long long ms = std::strtoll(text.c_str() + colon + 1, &rest, 10);
  if (colon + 1 == text.size() || *rest != '\0' || ms < 0) return std::nullopt;
  if (name == "seek") return Step{Step::kSeek, ms};
  if (name == "at") return Step{Step::kAt, ms};
  if (name == "wait") return Step{Step::kWait, ms};
  return std::nullopt;
}

// Takes one step; returns the steady clock of the moment it acted: a call's
// entry, the end of a wait.
int64_t TakeStep(VelmoraHandle handle, const Step& step) {
  const int64_t called = NowNs();
  switch (step.kind) {
    case Step::kPlay:
      VelmoraPlayerPlay(handle);
      return called;
    case Step::kPause:
      VelmoraPlayerPause(handle);
      return called;
    case Step::kSeek:
      VelmoraPlayerSeek(handle, step.ms);
      return called;
    case Step::kAt: {
      const int64_t deadline = NowNs() + (2 * VelmoraPlayerGetDuration(handle) + 10000) * 1'000'000;
      while (VelmoraPlayerGetCurrentPlayingTime(handle) < step.ms && NowNs() < deadline) {
        SleepMs(2);
      }
      break;
    }
    case Step::kWait:
      std::this_thread::sleep_for(std::chrono::milliseconds(step.ms));
      break;
    case Step::kEnd:
      WaitForEnd(handle);
      break;
  }
  return NowNs();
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

// A flash and the beep nearest to it, in ms: offset = flash - beep (audio
// late is negative), at = the beep's time after the first beep.
struct Pair {
  double offset;
  double at;
};

// A flash that is never shown (at high frame rates the 95 % pacing can
// outrun the flips) or a beep that is missed must not shift the other
// pairs, so each flash takes the beep nearest to it, within half a second
// (flashes are a second apart), and each beep serves one flash at most.
std::vector<Pair> PairNearest(const std::vector<int64_t>& flashes,
                              const std::vector<int64_t>& beeps) {
  std::vector<Pair> pairs;
  if (beeps.empty()) return pairs;
  std::vector<bool> used(beeps.size(), false);
  for (const int64_t flash : flashes) {
    size_t best = 0;
    for (size_t i = 1; i < beeps.size(); ++i) {
      if (std::llabs(beeps[i] - flash) < std::llabs(beeps[best] - flash)) best = i;
    }
    if (used[best] || std::llabs(beeps[best] - flash) >= 500'000'000) continue;
    used[best] = true;
    pairs.push_back({double(flash - beeps[best]) / 1e6, double(beeps[best] - beeps[0]) / 1e6});
  }
  return pairs;
}

// Steady state: from this far into the movie on (the sink starts with few
// of its buffers filled and gains about one a second); a short clip's from
// 40 % of its length on.
constexpr double kSteadyFromS = 12.0;
double SteadyFromMs(double movieSeconds) {
  return std::min(kSteadyFromS, 0.4 * movieSeconds) * 1000.0;
}
// Settled: from the first pair after which every offset stays this close to
// the steady median.
constexpr double kSettledWithinMs = 30.0;

std::vector<double> OffsetsOf(const std::vector<Pair>& pairs, double fromMs) {
  std::vector<double> offsets;
  for (const Pair& pair : pairs) {
    if (pair.at >= fromMs) offsets.push_back(pair.offset);
  }
  return offsets;
}

// Time after the first beep from which the offsets stay settled, ms; NaN
// when they never do.
double SettlingMs(const std::vector<Pair>& pairs, double steadyMedian) {
  double settled = NAN;
  for (size_t i = pairs.size(); i-- > 0;) {
    if (std::fabs(pairs[i].offset - steadyMedian) > kSettledWithinMs) break;
    settled = pairs[i].at;
  }
  return settled;
}

// The thread count the engine gives the movie's video decoder: the rate rule's,
// capped for large pictures.
int64_t RuleThreads(const char* path) {
  AVFormatContext* context = nullptr;
  if (avformat_open_input(&context, path, nullptr, nullptr) < 0) return -1;
  velmora::DecoderThreadInput input;
  int32_t width = 0;
  int32_t height = 0;
  if (avformat_find_stream_info(context, nullptr) >= 0) {
    bool video = false;
    for (unsigned i = 0; i < context->nb_streams; ++i) {
      const AVStream* stream = context->streams[i];
      if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !video) {
        video = true;
        input.averageFrameRate = stream->avg_frame_rate;
        input.realFrameRate = stream->r_frame_rate;
        input.videoTimeBase = stream->time_base;
        input.reorderFrames = stream->codecpar->video_delay;
        width = stream->codecpar->width;
        height = stream->codecpar->height;
      } else if (stream->codecpar->codec_type == AVMEDIA_TYPE_AUDIO && !input.hasAudio) {
        input.hasAudio = true;
        input.audioCodec = stream->codecpar->codec_id;
        input.audioFrameSize = stream->codecpar->frame_size;
        input.audioSampleRate = stream->codecpar->sample_rate;
      }
    }
  }
  avformat_close_input(&context);
  return velmora::CapThreadsForPicture(velmora::ChooseVideoDecoderThreads(input), width, height);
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
    std::fprintf(stderr,
                 "usage: %s play|play-paced|play-subtitles|startup|avsync|output CLIP "
                 "[WIDTHxHEIGHT [OUTPUT]]\n"
                 "       %s e2e CLIP WIDTHxHEIGHT STEP... (play pause end seek:MS at:MS "
                 "wait:MS)\n",
                 argv[0], argv[0]);
    return 2;
  }
  const std::string mode = argv[1];
  const std::optional<std::u16string> converted = velmora::play::Utf8ToUtf16(argv[2]);
  if (!converted) return 2;
  const std::u16string path = *converted;
  int width = 960;
  int height = 540;
  if (argc > 3 && std::sscanf(argv[3], "%dx%d", &width, &height) != 2) return 2;
  if (mode != "play" && mode != "play-paced" && mode != "play-subtitles" && mode != "startup" &&
      mode != "avsync" && mode != "output" && mode != "e2e") {
    return 2;
  }
  const int output = mode == "output" && argc > 4 ? std::atoi(argv[4]) : 0;
  std::vector<Step> steps;
  for (int i = 4; mode == "e2e" && i < argc; ++i) {
    const std::optional<Step> step = ParseStep(argv[i]);
    if (!step) {
      std::fprintf(stderr, "unknown step: %s\n", argv[i]);
      return 2;
    }
    steps.push_back(*step);
  }
  if (mode == "e2e" && steps.empty()) return 2;

  std::unique_ptr<TimingDisplay> display;
  std::unique_ptr<AudioOnsets> audio;
  if (mode == "play-paced") {
    display = std::make_unique<TimingDisplay>(TimingDisplay::Backend::kPaced, 60, false);
  } else if (mode != "play" && mode != "play-subtitles") {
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
  VelmoraHandle handle = VelmoraCreateNew(mode == "play-paced" ? 1 : window.VideoId());
  VelmoraStereoSetOutputMode(handle, output);
  VelmoraStereoStart(handle);
  velmora::bench::JsonReport report;
  double movieSeconds = 0.0;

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
  } else if (mode == "e2e") {
    std::printf("{\"window\": %lu}\n", static_cast<unsigned long>(window.VideoId()));
    std::fflush(stdout);
    char line[64];
    if (!std::fgets(line, sizeof(line), stdin)) return 1;
    SleepMs(300);  // as for startup: the display runs first
    const int64_t open = NowNs();
    VelmoraPlayerOpen(handle, reinterpret_cast<const VelmoraChar*>(path.c_str()));
    movieSeconds = double(VelmoraPlayerGetDuration(handle)) / 1000.0;
    report.Add("movie_seconds", movieSeconds);
    report.Add("open_ns", open);
    // For the record: every 20 ms, the buffers the sink has queued and the
    // playing position (the handle is the control object).
    std::atomic<bool> tracing{true};
    std::vector<double> trace;
    std::thread tracer([&] {
      auto* control = reinterpret_cast<velmora::CStereoControl*>(handle);
      while (tracing) {
        double queued = -1;
        if (velmora::CWavePlaying* device = control->audioDevice.load()) {
          std::lock_guard<std::mutex> lock(*device->freeBuffersLock);
          if (device->freeBuffers)
            queued = double(device->bufferCount - device->freeBuffers->size());
        }
        trace.push_back(double(NowNs() - open) / 1e6);
        trace.push_back(queued);
        trace.push_back(double(VelmoraPlayerGetCurrentPlayingTime(handle)));
        SleepMs(20);
      }
    });
    std::vector<double> stepNs;
    std::vector<double> stepPositionMs;
    for (const Step& step : steps) {
      stepNs.push_back(double(TakeStep(handle, step)));
      stepPositionMs.push_back(double(VelmoraPlayerGetCurrentPlayingTime(handle)));
    }
    tracing = false;
    tracer.join();
    report.Add("trace_ms_queued_position", trace);
    report.Add("step_ns", stepNs);
    report.Add("step_position_ms", stepPositionMs);
    report.Add("end_ns", NowNs());
    report.Add("threads", RuleThreads(argv[2]));
  } else {
    if (mode == "avsync") SleepMs(300);  // as for startup: the display runs first
    const int64_t start = NowNs();
    VelmoraPlayerOpen(handle, reinterpret_cast<const VelmoraChar*>(path.c_str()));
    movieSeconds = double(VelmoraPlayerGetDuration(handle)) / 1000.0;
    report.Add("movie_seconds", movieSeconds);
    if (mode == "play-subtitles") {
      report.Add("subtitle_shown", int64_t(VelmoraPlayerSetSubtitleTrack(handle, 0)));
    }
    PlayToEnd(handle);
    if (mode == "avsync") {
      const int64_t upload = display->FirstMovieUploadNs();
      report.Add("first_picture_ms", upload ? double(upload - start) / 1e6 : NAN);
    }
  }

  if (mode == "output") {
    // The refresh period is the median interval: most presents keep to it.
    const std::vector<double> intervals = IntervalsMs(display->Presents());
    const double periodMs = velmora::bench::Median(intervals);
    int64_t missed = 0;
    for (double interval : intervals) missed += interval > 1.5 * periodMs ? 1 : 0;
    report.Add("output_mode", int64_t(output));
    report.Add("reported_frequency_hz", int64_t(VelmoraStereoGetFrequency(handle)));
    report.Add("flips", int64_t(intervals.size() + 1));
    report.Add("flip_interval_median_ms", periodMs);
    report.Add("flip_interval_p99_ms", velmora::bench::Percentile(intervals, 99.0));
    report.Add("missed_refreshes", missed);
  }

  if (mode == "avsync") {
    const std::vector<TimingDisplay::Present> presents = display->Presents();
    const std::vector<int64_t> flashes = FlashOnsets(presents);
    const std::vector<int64_t> beeps = audio->OnsetsNs();
    const std::vector<Pair> pairs = PairNearest(flashes, beeps);
    const std::vector<double> all = OffsetsOf(pairs, -1.0);
    const std::vector<double> steady = OffsetsOf(pairs, SteadyFromMs(movieSeconds));
    const double steadyMedian = velmora::bench::Median(steady);
    report.Add("threads", RuleThreads(argv[2]));
    report.Add("flashes", int64_t(flashes.size()));
    report.Add("beeps", int64_t(beeps.size()));
    report.Add("pairs", int64_t(pairs.size()));
    report.Add("offsets_ms", all);
    report.Add("first_offset_ms", pairs.empty() ? NAN : pairs.front().offset);
    report.Add("settling_s", SettlingMs(pairs, steadyMedian) / 1000.0);
    report.Add("steady_pairs", int64_t(steady.size()));
    report.Add("offset_median_ms", steady.empty() ? NAN : steadyMedian);
    report.Add("offset_p95_ms", steady.empty() ? NAN : SignedPercentileBySize(steady, 95.0));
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
