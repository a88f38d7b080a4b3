// Page flip: the stereo display on a display layer paced at a known refresh
// rate (presents return at the ticks of a fixed clock, as presents that wait
// for the retrace do), a movie playing so that flips also upload pictures,
// and the emitter's port on a pseudo-terminal whose far end this program
// reads. Measures the flip intervals, the delay from each left-eye present
// to the arrival of its sync packet, and the left-eye presents that got no
// packet.
//
//   velmora_bench_page_flip CLIP [HZ [SECONDS]]
// prints one JSON line; times in ms (intervals) and microseconds (delays).
#include <fcntl.h>
#include <unistd.h>
#include <velmora/velmora.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/stats.h"
#include "support/timed_serial.h"
#include "support/timing_display.h"
#include "utf16.h"

namespace {

using velmora::bench::NowNs;
using velmora::bench::TimingDisplay;

// The far end of the emitter's line: every byte that arrives, timestamped.
class LineReader {
 public:
  bool Open() {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return false;
    const char* name = ptsname(master);
    if (name == nullptr) return false;
    slavePath = name;
    // Our own hold on the line keeps it up whatever the port does.
    slave = open(slavePath.c_str(), O_RDWR | O_NOCTTY);
    if (slave < 0) return false;
    reader = std::thread(&LineReader::Read, this);
    return true;
  }

  ~LineReader() {
    stop = true;
    if (reader.joinable()) reader.join();
    if (slave >= 0) close(slave);
    if (master >= 0) close(master);
  }

  void Stop() {
    stop = true;
    if (reader.joinable()) reader.join();
  }

  struct Arrival {
    int64_t ns;
    uint8_t byte;
  };

  std::vector<Arrival> Arrivals() {
    std::lock_guard<std::mutex> lock(mutex);
    return arrivals;
  }

  std::string slavePath;

 private:
  // Busy-reads the non-blocking master, so that an arrival is seen within
  // microseconds instead of after a wake-up of this thread.
  void Read() {
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    uint8_t buffer[256];
    while (!stop) {
      const ssize_t got = read(master, buffer, sizeof(buffer));
      const int64_t now = NowNs();
      if (got <= 0) continue;
      std::lock_guard<std::mutex> lock(mutex);
      for (ssize_t i = 0; i < got; ++i) arrivals.push_back(Arrival{now, buffer[i]});
    }
  }

  int master = -1;
  int slave = -1;
  std::atomic<bool> stop{false};
  std::thread reader;
  std::mutex mutex;
  std::vector<Arrival> arrivals;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s CLIP [HZ [SECONDS]]\n", argv[0]);
    return 2;
  }
  const std::optional<std::u16string> clip = velmora::play::Utf8ToUtf16(argv[1]);
  if (!clip) return 2;
  const int hz = argc > 2 ? std::atoi(argv[2]) : 120;
  const double seconds = argc > 3 ? std::atof(argv[3]) : 8.0;
  if (hz <= 0 || seconds <= 0) return 2;

  TimingDisplay display(TimingDisplay::Backend::kPaced, hz, false);
  velmora::bench::TimedSerial serial;
  LineReader line;
  if (!line.Open()) {
    std::fprintf(stderr, "no pseudo-terminal\n");
    return 1;
  }

  VelmoraHandle handle = VelmoraCreateNew(1);  // the paced layer needs no window
  const std::u16string port = velmora::play::Utf8ToUtf16(line.slavePath).value_or(u"");
  VelmoraStereoSetCOMPort(handle, reinterpret_cast<const VelmoraChar*>(port.c_str()));
  VelmoraStereoStart(handle);
  VelmoraPlayerOpen(handle, reinterpret_cast<const VelmoraChar*>(clip->c_str()));
  VelmoraPlayerPlay(handle);

  std::vector<double> frequencies;
  const int64_t end = NowNs() + int64_t(seconds * 1e9);
  while (NowNs() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    frequencies.push_back(VelmoraStereoGetFrequency(handle));
  }
  VelmoraStereoStop(handle);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the last packet arrives
  line.Stop();
  VelmoraDispose(handle);

  const std::vector<TimingDisplay::Present> presents = display.Presents();
  const std::vector<LineReader::Arrival> bytes = line.Arrivals();
  const std::vector<velmora::bench::TimedSerial::Write> writes = serial.Writes();

  // Flip 0 after construction shows the right eye, so the odd ones are left.
  std::vector<int64_t> leftPresents;
  for (size_t i = 1; i < presents.size(); i += 2) leftPresents.push_back(presents[i].ns);
  std::vector<double> intervals;
  for (size_t i = 1; i < presents.size(); ++i) {
    intervals.push_back(double(presents[i].ns - presents[i - 1].ns) / 1e6);
  }

  // Whole packets, each with the arrival of its last byte.
  static const uint8_t kSync[4] = {0x54, 0xED, 0x00, 0x41};
  std::vector<int64_t> packets;
  int64_t badBytes = 0;
  size_t matched = 0;
  for (const LineReader::Arrival& a : bytes) {
    if (a.byte == kSync[matched]) {
      if (++matched == 4) {
        packets.push_back(a.ns);
        matched = 0;
      }
    } else {
      ++badBytes;
      matched = a.byte == kSync[0] ? 1 : 0;
    }
  }

  // Each packet belongs to the latest left-eye present before it.
  std::vector<double> delaysUs;
  std::vector<int> packetsPerPresent(leftPresents.size(), 0);
  size_t j = 0;
  int64_t orphanPackets = 0;
  for (int64_t arrival : packets) {
    while (j + 1 < leftPresents.size() && leftPresents[j + 1] <= arrival) ++j;
    if (leftPresents.empty() || leftPresents[j] > arrival) {
      ++orphanPackets;
      continue;
    }
    ++packetsPerPresent[j];
    delaysUs.push_back(double(arrival - leftPresents[j]) / 1e3);
  }
  // Writes and packets pair up in order when none was lost on the line.
  std::vector<double> presentToWriteUs;
  std::vector<double> writeToArrivalUs;
  j = 0;
  for (size_t k = 0; k < writes.size(); ++k) {
    while (j + 1 < leftPresents.size() && leftPresents[j + 1] <= writes[k].startNs) ++j;
    if (!leftPresents.empty() && leftPresents[j] <= writes[k].startNs) {
      presentToWriteUs.push_back(double(writes[k].startNs - leftPresents[j]) / 1e3);
    }
    if (writes.size() == packets.size()) {
      writeToArrivalUs.push_back(double(packets[k] - writes[k].endNs) / 1e3);
    }
  }
  int64_t missing = 0;
  int64_t doubled = 0;
  for (int count : packetsPerPresent) {
    if (count == 0) ++missing;
    if (count > 1) doubled += count - 1;
  }

  // A present that came more than half a refresh late skipped a refresh.
  const double periodMs = 1000.0 / hz;
  int64_t missedRefreshes = 0;
  for (double interval : intervals) {
    if (interval > 1.5 * periodMs) ++missedRefreshes;
  }
  const double medianInterval = velmora::bench::Median(intervals);
  const double span =
      presents.size() > 1 ? double(presents.back().ns - presents.front().ns) / 1e9 : 0.0;
  velmora::bench::JsonReport report;
  report.Add("refresh_hz", int64_t(hz));
  report.Add("flips", int64_t(presents.size()));
  report.Add("flip_interval_median_ms", medianInterval);
  report.Add("flip_interval_p99_ms", velmora::bench::Percentile(intervals, 99.0));
  report.Add("missed_refreshes", missedRefreshes);
  report.Add("flip_rate_hz", medianInterval > 0 ? 1000.0 / medianInterval : 0.0);
  report.Add("flip_rate_mean_hz", span > 0 ? double(presents.size() - 1) / span : 0.0);
  report.Add("reported_frequency_median_hz", velmora::bench::Median(frequencies));
  report.Add("left_presents", int64_t(leftPresents.size()));
  report.Add("packets", int64_t(packets.size()));
  report.Add("packet_delay_median_us", velmora::bench::Median(delaysUs));
  report.Add("packet_delay_p99_us", velmora::bench::Percentile(delaysUs, 99.0));
  report.Add("packet_delay_max_us", velmora::bench::Percentile(delaysUs, 100.0));
  report.Add("present_to_write_median_us", velmora::bench::Median(presentToWriteUs));
  report.Add("present_to_write_p99_us", velmora::bench::Percentile(presentToWriteUs, 99.0));
  report.Add("write_to_arrival_median_us", velmora::bench::Median(writeToArrivalUs));
  report.Add("write_to_arrival_p99_us", velmora::bench::Percentile(writeToArrivalUs, 99.0));
  report.Add("writes", int64_t(writes.size()));
  report.Add("missing_packets", missing);
  report.Add("extra_packets", doubled + orphanPackets);
  report.Add("bad_bytes", badBytes);
  report.Print();
  return 0;
}
