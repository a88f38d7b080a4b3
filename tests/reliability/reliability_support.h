// Helpers of the reliability tests: the process's resource counts, the
// stress scale, emitter lines that are read all the time and a player for the
// fake waveform output (support/watchdog.h ends a hung test with a message).
#pragma once

#include <dirent.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "fakes/fake_speaker.h"
#include "fakes/fake_wave_out.h"
#include "support/pty.h"
#include "support/watchdog.h"

namespace velmora::test {

// Builds with a sanitizer run several times slower and keep freed memory in
// quarantine, so resident memory says nothing there.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kSanitizedBuild = true;
#else
inline constexpr bool kSanitizedBuild = false;
#endif

// Factor applied to cycle counts, rounds and file counts: VELMORA_STRESS_SCALE
// (the test script lowers it for the ThreadSanitizer run), 1 by default.
inline double StressScale() {
  const char* text = std::getenv("VELMORA_STRESS_SCALE");
  if (text == nullptr) return 1.0;
  const double scale = std::atof(text);
  if (!(scale > 0.0)) return 1.0;
  return scale < 0.05 ? 0.05 : (scale > 20.0 ? 20.0 : scale);
}

inline int Scaled(int count) {
  const int scaled = int(count * StressScale() + 0.5);
  return scaled < 1 ? 1 : scaled;
}

// Open descriptors, threads and resident memory of this process.
struct ProcessCounts {
  int fds = 0;
  int threads = 0;
  long residentKb = 0;
};

inline int CountDirectoryEntries(const char* directory) {
  DIR* dir = opendir(directory);
  if (dir == nullptr) return -1;
  int count = 0;
  while (const dirent* entry = readdir(dir)) {
    if (entry->d_name[0] != '.') ++count;
  }
  closedir(dir);
  return count;
}

inline ProcessCounts ReadProcessCounts() {
  ProcessCounts counts;
  counts.fds = CountDirectoryEntries("/proc/self/fd") - 1;  // less the listing's own
  counts.threads = CountDirectoryEntries("/proc/self/task");
  std::ifstream statm("/proc/self/statm");
  long size = 0;
  long resident = 0;
  statm >> size >> resident;
  counts.residentKb = resident * (sysconf(_SC_PAGESIZE) / 1024);
  return counts;
}

// Waits until `counts` holds or `timeout` passes; threads that were told to
// stop may take a moment to leave the kernel's task list.
inline bool SettlesTo(const std::function<bool(const ProcessCounts&)>& counts,
                      std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (counts(ReadProcessCounts())) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// Two emitter lines whose far ends are read all the time, so that the page
// flip's sync packets never fill them.
class EmitterLines {
 public:
  EmitterLines() {
    reader = std::thread([this] {
      while (!stopping) {
        for (int line = 0; line < 2; ++line) received[line] += lines[line].Read(4096, 2).size();
      }
    });
  }
  ~EmitterLines() {
    stopping = true;
    reader.join();
  }

  std::u16string Name(int line) const { return lines[line].SlaveName(); }
  size_t Received(int line) const { return received[line]; }

 private:
  std::array<Pty, 2> lines;
  std::array<std::atomic<size_t>, 2> received{};
  std::atomic<bool> stopping{false};
  std::thread reader;
};

inline std::u16string Utf16(const std::string& text) {
  return std::u16string(text.begin(), text.end());
}

}  // namespace velmora::test
