// Runs the demo host velmora-play as a child process, the way a user would,
// each on an X server of its own so that windows of tests running side by
// side never cover each other.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace velmora::test {

using Millis = std::chrono::milliseconds;

// The sanitizers slow the player several times over, ThreadSanitizer most.
// Every wait of PlayProcess bounds something that must happen, so its
// bound is stretched by this much in those builds.
#if defined(__SANITIZE_THREAD__)
inline constexpr int kPatience = 4;
#elif defined(__SANITIZE_ADDRESS__)
inline constexpr int kPatience = 2;
#else
inline constexpr int kPatience = 1;
#endif

// Names what a host test waits for, so that a test that stops making
// progress says where (see HostProgramTest).
void NoteStep(const char* step);
const char* CurrentStep();

// An Xvfb server for one test, with one screen of `screen` pixels ("WxH");
// Display() is empty when it did not start.
class PrivateXServer {
 public:
  explicit PrivateXServer(const std::string& screen = "1024x768");
  ~PrivateXServer();
  PrivateXServer(const PrivateXServer&) = delete;
  PrivateXServer& operator=(const PrivateXServer&) = delete;

  const std::string& Display() const { return display; }

 private:
  pid_t pid = -1;
  std::string display;
};

// One "status POSITION DURATION STATE HZ" line of velmora-play --verbose.
struct PlayStatus {
  int64_t positionMs = 0;
  int64_t durationMs = 0;
  std::string state;  // playing, paused or end
  int frequencyHz = 0;
};

// The status in `line`; nothing when it is not a status line.
std::optional<PlayStatus> ParseStatus(const std::string& line);

class PlayProcess {
 public:
  // Starts velmora-play with `args`; `env` holds NAME=VALUE entries added to
  // the test's environment.
  PlayProcess(const std::vector<std::string>& args, const std::vector<std::string>& env);
  ~PlayProcess();  // kills the player if it still runs
  PlayProcess(const PlayProcess&) = delete;
  PlayProcess& operator=(const PlayProcess&) = delete;

  // The next line of standard output that starts with `prefix`, skipping the
  // lines before it; nothing when none comes within `timeout` (each timeout
  // here is stretched by kPatience).
  std::optional<std::string> WaitForLine(const std::string& prefix, Millis timeout);
  // The next status line that `accept` takes. Lines printed before the call
  // count, so that no status is missed; FreshStatus skips them.
  std::optional<PlayStatus> WaitForStatus(const std::function<bool(const PlayStatus&)>& accept,
                                          Millis timeout);
  // The first status printed after the call.
  std::optional<PlayStatus> FreshStatus(Millis timeout);
  // The window id that velmora-play --verbose prints first; 0 if none came.
  unsigned long WaitForWindow(Millis timeout);
  // The exit code; nothing when the player still runs after `timeout` (it
  // is then killed) or ended by a signal.
  std::optional<int> WaitForExit(Millis timeout);
  void Signal(int signalNumber);

  // Everything written so far to standard output and standard error.
  std::string Output() const;
  std::string Errors() const;

 private:
  // Reads what the player wrote until a line is complete or `deadline`.
  bool ReadLine(std::chrono::steady_clock::time_point deadline);
  std::optional<std::string> LineBefore(const std::string& prefix,
                                        std::chrono::steady_clock::time_point deadline);

  pid_t pid = -1;
  int outFd = -1;
  std::string errPath;
  std::string partial;
  std::vector<std::string> lines;
  size_t next = 0;  // first line not yet looked at by WaitForLine
  std::optional<int> exitCode;
  bool reaped = false;
};

// Runs velmora-play to its end (at most `timeout`) and returns its exit code
// (nothing on time-out), standard output and standard error.
struct PlayResult {
  std::optional<int> exitCode;
  std::string output;
  std::string errors;
};
PlayResult RunPlay(const std::vector<std::string>& args, const std::vector<std::string>& env,
                   Millis timeout);

}  // namespace velmora::test
