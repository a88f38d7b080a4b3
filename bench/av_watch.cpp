// Watches a player from outside, as a viewer does: the window's pixels polled
// from the X server, the sound recorded from a PulseAudio source (a null
// sink's monitor) with parec, both on the steady (monotonic) clock.
//
//   velmora_bench_av_watch watch WINDOW SOURCE [X,Y,STEP,CELLS]
//       Polls the centre pixel of X window WINDOW and records SOURCE until
//       standard input ends (or reads "stop"). Prints "ready" once both run,
//       then at the end one JSON line: "flashes_ns" (first poll of each white
//       run), "beeps_ns" (the nominal time of each beep's first loud sample:
//       see below), "beep_ends_ns" (of each beep's last loud sample before
//       200 ms of quiet), and what the polling and the recording took.
//       With X,Y,STEP,CELLS it also reads, at every poll, the picture's
//       number from a row of CELLS black or white cells whose centres lie at
//       (X + i * STEP, Y) in the window: cell 0 white, cell 1 black, then
//       the number's bits from the lowest, then a parity cell, white when
//       the number has an odd count of set bits. It reports each change of
//       what the row reads: "codes_ns" (the poll's time) and "codes" (the
//       number, -1 where the row reads as no number: no picture, or one torn
//       between two).
//   velmora_bench_av_watch calibrate SINK SOURCE
//       Measures the recorder's own latency: plays clicks into SINK through
//       the PulseAudio client library, each written when the server's
//       reported playback latency says when it will be rendered, records
//       SOURCE as in watch mode and prints the recorded onsets' lateness
//       ("recorder_latency_ms", the median, and every value).
//
// Recording times: parec delivers the samples in chunks, each read timed on
// arrival. Sample i of the recording is taken to be rendered at
// base + i / rate, where base is the smallest (arrival - samples so far /
// rate) over the chunks within 2 s of it: a chunk can only arrive late, never
// early, so the earliest one holds the least delay. That still counts the
// monitor source's own delay, which calibrate measures; bench/run subtracts
// it.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <pulse/error.h>
#include <pulse/simple.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/stats.h"

namespace {

using velmora::bench::NowNs;

constexpr int kRate = 44100;
constexpr int kLoud = 2000;             // of 32767
constexpr int64_t kQuietFrames = 8820;  // 200 ms of quiet before an onset
constexpr int64_t kBaseWindowNs = 2'000'000'000;

// parec as a child whose standard output this process reads.
class Recorder {
 public:
  bool Start(const std::string& source) {
    int fds[2];
    if (pipe(fds) != 0) return false;
    child = fork();
    if (child < 0) return false;
    if (child == 0) {
      dup2(fds[1], 1);
      close(fds[0]);
      close(fds[1]);
      const std::string device = "--device=" + source;
      execlp("parec", "parec", device.c_str(), "--raw", "--format=s16le", "--rate=44100",
             "--channels=1", "--latency-msec=5", "--client-name=velmora-bench-recorder",
             static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    fd = fds[0];
    reader = std::thread(&Recorder::Read, this);
    return true;
  }

  void Stop() {
    if (child > 0) {
      kill(child, SIGTERM);
      waitpid(child, nullptr, 0);
      child = -1;
    }
    if (reader.joinable()) reader.join();
    if (fd >= 0) close(fd);
    fd = -1;
  }

  bool Running() const { return chunks.load() > 0; }

  // Nominal render times of the onsets, ns.
  std::vector<int64_t> OnsetsNs() {
    std::lock_guard<std::mutex> lock(mutex);
    return TimesOf(onsetSamples);
  }

  // Nominal render times of the beeps' last loud samples, one per onset (a
  // beep still sounding at the end ends at its latest loud sample).
  std::vector<int64_t> EndsNs() {
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<int64_t> ends = endSamples;
    if (ends.size() < onsetSamples.size()) ends.push_back(lastLoud);
    return TimesOf(ends);
  }

  int64_t Chunks() const { return chunks.load(); }
  int64_t Samples() {
    std::lock_guard<std::mutex> lock(mutex);
    return total;
  }

 private:
  struct Chunk {
    int64_t arrivalNs;
    int64_t endSample;
  };

  // Under mutex. A sample with no chunk within the window of its arrival
  // (none: the recording had not begun) gets no time.
  std::vector<int64_t> TimesOf(const std::vector<int64_t>& samples) const {
    std::vector<int64_t> result;
    for (int64_t sample : samples) {
      const int64_t approx = ApproxArrival(sample);
      int64_t base = INT64_MAX;
      for (const Chunk& chunk : arrivals) {
        if (std::llabs(chunk.arrivalNs - approx) > kBaseWindowNs) continue;
        base = std::min<int64_t>(base, chunk.arrivalNs - chunk.endSample * 1000000000LL / kRate);
      }
      if (base != INT64_MAX) result.push_back(base + sample * 1'000'000'000LL / kRate);
    }
    return result;
  }

  int64_t ApproxArrival(int64_t sample) const {
    for (const Chunk& chunk : arrivals) {
      if (chunk.endSample >= sample) return chunk.arrivalNs;
    }
    return arrivals.empty() ? 0 : arrivals.back().arrivalNs;
  }

  void Read() {
    std::vector<uint8_t> buffer(8192);
    uint8_t carry = 0;
    bool carrying = false;
    for (;;) {
      const ssize_t got = read(fd, buffer.data(), buffer.size());
      const int64_t now = NowNs();
      if (got <= 0) return;
      std::lock_guard<std::mutex> lock(mutex);
      size_t i = 0;
      if (carrying) {
        Sample(int16_t(uint16_t(carry) | uint16_t(buffer[0]) << 8));
        carrying = false;
        i = 1;
      }
      for (; i + 1 < size_t(got); i += 2) {
        Sample(int16_t(uint16_t(buffer[i]) | uint16_t(buffer[i + 1]) << 8));
      }
      if (i < size_t(got)) {
        carry = buffer[i];
        carrying = true;
      }
      arrivals.push_back(Chunk{now, total});
      chunks.fetch_add(1);
    }
  }

  // Under mutex.
  void Sample(int16_t value) {
    if (std::abs(int(value)) > kLoud) {
      if (quiet >= kQuietFrames) onsetSamples.push_back(total);
      quiet = 0;
      lastLoud = total;
    } else if (++quiet == kQuietFrames && endSamples.size() < onsetSamples.size()) {
      endSamples.push_back(lastLoud);
    }
    ++total;
  }

  pid_t child = -1;
  int fd = -1;
  std::thread reader;
  std::mutex mutex;
  std::vector<Chunk> arrivals;
  std::vector<int64_t> onsetSamples;
  std::vector<int64_t> endSamples;
  int64_t lastLoud = 0;
  int64_t total = 0;
  int64_t quiet = kQuietFrames;
  std::atomic<int64_t> chunks{0};
};

// The player's window goes before the watcher is told to stop: a poll of a
// window that is gone only finds nothing.
int IgnoreXError(Display*, XErrorEvent*) { return 0; }

bool StdinSaysStop(int timeoutMs) {
  pollfd in{0, POLLIN, 0};
  if (poll(&in, 1, timeoutMs) <= 0) return false;
  char line[64];
  const ssize_t got = read(0, line, sizeof(line));
  return got <= 0 || std::strncmp(line, "stop", 4) == 0;
}

// The row of cells that carries a picture's number (see the top).
struct CodeRow {
  int x = 0;
  int y = 0;
  int step = 0;
  int cells = 0;

  // "X,Y,STEP,CELLS" with room for a bit and a parity cell at least, inside
  // a window of the given size.
  bool Parse(const char* text, int width, int height) {
    if (std::sscanf(text, "%d,%d,%d,%d", &x, &y, &step, &cells) != 4) return false;
    return x >= 0 && y >= 0 && step > 0 && cells >= 4 && cells <= 34 && y < height &&
           x + step * (cells - 1) < width;
  }

  // The number the row shows, or -1.
  int64_t Read(Display* display, Window window, int64_t& polledNs) const {
    const int64_t before = NowNs();
    XImage* image =
        XGetImage(display, window, x, y, unsigned(step * (cells - 1) + 1), 1, AllPlanes, ZPixmap);
    polledNs = before + (NowNs() - before) / 2;
    if (!image) return -1;
    std::vector<bool> white;
    for (int i = 0; i < cells; ++i) {
      const unsigned long pixel = XGetPixel(image, i * step, 0);
      white.push_back(((pixel >> 16) & 0xFF) + ((pixel >> 8) & 0xFF) + (pixel & 0xFF) > 3 * 128);
    }
    XDestroyImage(image);
    if (!white[0] || white[1]) return -1;
    int64_t number = 0;
    bool odd = false;
    for (int bit = 0; bit < cells - 3; ++bit) {
      if (!white[size_t(bit + 2)]) continue;
      number |= int64_t(1) << bit;
      odd = !odd;
    }
    return odd == white[size_t(cells - 1)] ? number : -1;
  }
};

int Watch(const char* windowText, const std::string& source, const char* codeText) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "av_watch: no X display\n");
    return 1;
  }
  XSetErrorHandler(&IgnoreXError);
  const Window window = Window(std::strtoul(windowText, nullptr, 0));
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display, window, &attributes)) {
    std::fprintf(stderr, "av_watch: no window %s\n", windowText);
    return 1;
  }
  const int x = attributes.width / 2;
  const int y = attributes.height / 2;
  CodeRow codeRow;
  if (codeText && !codeRow.Parse(codeText, attributes.width, attributes.height)) {
    std::fprintf(stderr, "av_watch: no code row %s in a window of %dx%d\n", codeText,
                 attributes.width, attributes.height);
    return 1;
  }

  Recorder recorder;
  if (!recorder.Start(source)) return 1;
  const int64_t waitUntil = NowNs() + 5'000'000'000LL;
  while (!recorder.Running() && NowNs() < waitUntil) usleep(1000);
  if (!recorder.Running()) {
    std::fprintf(stderr, "av_watch: parec delivered nothing\n");
    recorder.Stop();
    return 1;
  }
  std::printf("ready\n");
  std::fflush(stdout);

  std::vector<int64_t> flashes;
  std::vector<int64_t> codes;
  std::vector<int64_t> codesNs;
  std::vector<double> pollUs;
  bool white = false;
  int64_t polls = 0;
  int64_t lastPoll = 0;
  for (;;) {
    if (polls % 64 == 0 && StdinSaysStop(0)) break;
    const int64_t before = NowNs();
    XImage* image = XGetImage(display, window, x, y, 1, 1, AllPlanes, ZPixmap);
    const int64_t after = NowNs();
    ++polls;
    if (lastPoll) pollUs.push_back(double(before - lastPoll) / 1e3);
    lastPoll = before;
    if (image) {
      const unsigned long pixel = XGetPixel(image, 0, 0);
      XDestroyImage(image);
      const bool bright =
          ((pixel >> 16) & 0xFF) > 200 && ((pixel >> 8) & 0xFF) > 200 && (pixel & 0xFF) > 200;
      // The picture was there at some moment between the request and the
      // reply: the middle is the estimate.
      if (bright && !white) flashes.push_back(before + (after - before) / 2);
      white = bright;
    }
    if (codeText) {
      int64_t polled = 0;
      const int64_t code = codeRow.Read(display, window, polled);
      if (codes.empty() || code != codes.back()) {
        codes.push_back(code);
        codesNs.push_back(polled);
      }
    }
    usleep(500);
  }
  recorder.Stop();
  XCloseDisplay(display);

  velmora::bench::JsonReport report;
  std::vector<double> flashValues(flashes.begin(), flashes.end());
  const std::vector<int64_t> beeps = recorder.OnsetsNs();
  std::vector<double> beepValues(beeps.begin(), beeps.end());
  report.Add("flashes_ns", flashValues);
  report.Add("beeps_ns", beepValues);
  const std::vector<int64_t> ends = recorder.EndsNs();
  report.Add("beep_ends_ns", std::vector<double>(ends.begin(), ends.end()));
  if (codeText) {
    report.Add("codes_ns", std::vector<double>(codesNs.begin(), codesNs.end()));
    report.Add("codes", std::vector<double>(codes.begin(), codes.end()));
  }
  report.Add("polls", polls);
  report.Add("poll_interval_median_us", velmora::bench::Median(pollUs));
  report.Add("poll_interval_p99_us", velmora::bench::Percentile(pollUs, 99.0));
  report.Add("chunks", recorder.Chunks());
  report.Add("samples", recorder.Samples());
  report.Print();
  return 0;
}

int Calibrate(const std::string& sink, const std::string& source) {
  Recorder recorder;
  if (!recorder.Start(source)) return 1;
  const int64_t waitUntil = NowNs() + 5'000'000'000LL;
  while (!recorder.Running() && NowNs() < waitUntil) usleep(1000);

  const pa_sample_spec sampleFormat{PA_SAMPLE_S16LE, kRate, 1};
  pa_buffer_attr attributes;
  attributes.maxlength = uint32_t(-1);
  attributes.tlength = uint32_t(pa_usec_to_bytes(20000, &sampleFormat));
  attributes.prebuf = uint32_t(-1);
  attributes.minreq = uint32_t(-1);
  attributes.fragsize = uint32_t(-1);
  int error = 0;
  pa_simple* player =
      pa_simple_new(nullptr, "velmora-bench-calibrate", PA_STREAM_PLAYBACK, sink.c_str(), "clicks",
                    &sampleFormat, nullptr, &attributes, &error);
  if (!player) {
    std::fprintf(stderr, "av_watch: %s\n", pa_strerror(error));
    recorder.Stop();
    return 1;
  }
  // 5 ms blocks: silence, and every 400 ms a block of a 1 kHz tone.
  constexpr int kBlock = kRate / 200;
  std::vector<int16_t> silence(kBlock, 0);
  std::vector<int16_t> tone(kBlock);
  for (int i = 0; i < kBlock; ++i) {
    tone[size_t(i)] = int16_t(16000.0 * std::sin(2.0 * M_PI * 1000.0 * i / kRate));
  }
  std::vector<int64_t> predicted;
  for (int block = 0; block < 80 * 11; ++block) {
    const bool click = block >= 80 && block % 80 == 0;
    if (click) {
      // Rendered once everything written so far has been.
      const pa_usec_t latency = pa_simple_get_latency(player, &error);
      predicted.push_back(NowNs() + int64_t(latency) * 1000);
    }
    const std::vector<int16_t>& data = click ? tone : silence;
    pa_simple_write(player, data.data(), data.size() * sizeof(int16_t), &error);
  }
  pa_simple_drain(player, &error);
  pa_simple_free(player);
  usleep(300000);
  recorder.Stop();

  const std::vector<int64_t> onsets = recorder.OnsetsNs();
  std::vector<double> lateness;
  for (const int64_t when : predicted) {
    for (const int64_t onset : onsets) {
      if (std::llabs(onset - when) < 200'000'000) {
        lateness.push_back(double(onset - when) / 1e6);
        break;
      }
    }
  }
  velmora::bench::JsonReport report;
  report.Add("recorder_latency_ms", lateness.empty() ? NAN : velmora::bench::Median(lateness));
  report.Add("values_ms", lateness);
  report.Add("clicks", int64_t(predicted.size()));
  report.Print();
  return lateness.size() * 2 >= predicted.size() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "watch" && (argc == 4 || argc == 5)) {
    return Watch(argv[2], argv[3], argc == 5 ? argv[4] : nullptr);
  }
  if (mode == "calibrate" && argc == 4) return Calibrate(argv[2], argv[3]);
  std::fprintf(stderr, "usage: %s watch WINDOW SOURCE [X,Y,STEP,CELLS] | calibrate SINK SOURCE\n",
               argv[0]);
  return 2;
}
