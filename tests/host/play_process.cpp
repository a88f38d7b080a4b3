/*
 * Runs the player and a private Xvfb server as child processes and turns the player's standard
 * output, read through a pipe, into lines and statuses that a test can wait for. Bytes collect in
 * `partial`, complete lines move to `lines`, and `next` marks how far the waits have looked.
 * ReadLine fills these, LineBefore searches them, and the waits for lines, statuses and the window
 * build on LineBefore. Standard error goes to a scratch file instead, read whole on request. Each
 * destructor ends its child and reaps it.
 */
#include "host/play_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "support/scratch_dir.h"

extern char** environ;

namespace velmora::test {

namespace {

using Clock = std::chrono::steady_clock;

// Holds the pointer, not a copy of the text, so NoteStep needs a string that stays alive, such as
// a literal. Atomic so that another thread can read it while the test runs.
std::atomic<const char*> currentStep{"starting"};

// Clamped at 0 because poll takes a negative timeout as "wait forever".
int RemainingMs(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<Millis>(deadline - Clock::now()).count();
  return left < 0 ? 0 : int(left);
}

// The test's environment with `extra` (NAME=VALUE) added or replacing.
std::vector<std::string> ChildEnvironment(const std::vector<std::string>& extra) {
  // Keyed by name, so a later entry replaces an earlier one: "A=1" followed by "A=2" leaves just
  // "A=2".
  std::map<std::string, std::string> entries;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    entries[entry.substr(0, entry.find('='))] = entry;
  }
  // The player reads its settings file from here: the tester's own settings
  // must not change what a test sees. A test that wants a file sets its own.
  entries["XDG_CONFIG_HOME"] = "XDG_CONFIG_HOME=" + ScratchDir() + "/no-config";
  // Comes after the XDG_CONFIG_HOME default, so that a test's own value wins.
  for (const std::string& entry : extra) entries[entry.substr(0, entry.find('='))] = entry;
  // In sanitizer builds the player keeps every check but the leak check at
  // exit: the GL driver and SDL keep allocations of their own past exit. The
  // library's own tests check it for leaks.
  const auto asan = entries.find("ASAN_OPTIONS");
  // The stored entry already starts with its name: "ASAN_OPTIONS=verbosity=1" becomes
  // "ASAN_OPTIONS=verbosity=1:detect_leaks=0".
  entries["ASAN_OPTIONS"] =
      (asan == entries.end() ? "ASAN_OPTIONS=" : asan->second + ":") + "detect_leaks=0";
  std::vector<std::string> out;
  for (const auto& [name, entry] : entries) out.push_back(entry);
  return out;
}

// Builds the null-terminated array that execve expects. The pointers lead into `strings`, which
// must stay alive and unchanged while they are used.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (std::string& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// A file that cannot be opened reads as empty text.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

void NoteStep(const char* step) { currentStep = step; }
const char* CurrentStep() { return currentStep; }

PrivateXServer::PrivateXServer(const std::string& screen) {
  NoteStep("starting an X server");
  const std::string depth = screen + "x24";
  int fds[2];
  // A plain pipe, without O_CLOEXEC: Xvfb has to inherit the write end, whose number it gets
  // through -displayfd.
  if (pipe(fds) != 0) return;
  const std::string fd = std::to_string(fds[1]);
  pid = fork();
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlive the test
    close(fds[0]);
    const int devnull = open("/dev/null", O_RDWR);
    dup2(devnull, STDIN_FILENO);
    dup2(devnull, STDOUT_FILENO);
    dup2(devnull, STDERR_FILENO);
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", depth.c_str(), "-nolisten",
           "tcp", "-noreset", static_cast<char*>(nullptr));
    // Reached when exec fails. _exit skips the exit handlers and stdio buffers copied from the
    // test.
    _exit(127);
  }
  // With this copy left open, the read below would see no end of file if Xvfb died, and would wait
  // the full 15 seconds.
  close(fds[1]);
  if (pid < 0) {
    close(fds[0]);
    return;
  }
  // Xvfb writes its display number once it accepts clients.
  std::string number;
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(15);
  pollfd in{fds[0], POLLIN, 0};
  // The number may arrive in pieces, so reading goes on to the newline, the deadline, an error or
  // end of file.
  while (number.find('\n') == std::string::npos && poll(&in, 1, RemainingMs(deadline)) > 0) {
    char buffer[32];
    const ssize_t n = read(fds[0], buffer, sizeof buffer);
    if (n <= 0) break;
    number.append(buffer, size_t(n));
  }
  close(fds[0]);
  // Appended in place: GCC 12 at -O3 reports a false -Wrestrict overlap for
  // ":" + std::string (its bug 105651).
  const size_t end = number.find('\n');
  // "12\n" gives ":12". Without the newline display stays empty, as a lone "1" could be the start
  // of "12".
  if (end != std::string::npos) display.assign(1, ':').append(number, 0, end);
}

PrivateXServer::~PrivateXServer() {
  if (pid <= 0) return;
  NoteStep("stopping the X server");
  kill(pid, SIGTERM);
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(5);
  // waitpid gives 0 while the server still runs; once it is reaped the loop ends.
  while (waitpid(pid, nullptr, WNOHANG) == 0) {
    if (Clock::now() >= deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      return;
    }
    std::this_thread::sleep_for(Millis(10));
  }
}

PlayProcess::PlayProcess(const std::vector<std::string>& args,
                         const std::vector<std::string>& env) {
  // The process id and the object's address keep apart the files of tests running side by side and
  // of several players in one test.
  errPath = ScratchDir() + "/play-" + std::to_string(getpid()) + "-" +
            std::to_string(reinterpret_cast<uintptr_t>(this)) + ".err";
  int fds[2];
  // Close-on-exec keeps the pipe out of other programs the test starts, where an open write end
  // would hold back end of file. The dup2 copy made for the player's standard output does not
  // carry the flag.
  if (pipe2(fds, O_CLOEXEC) != 0) return;
  // Arguments and environment are built before the fork, which leaves the child little more than
  // system calls to make.
  std::vector<std::string> argv = {VELMORA_PLAY_PATH};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<std::string> envp = ChildEnvironment(env);
  std::vector<char*> argvPointers = Pointers(argv);
  std::vector<char*> envPointers = Pointers(envp);

  pid = fork();
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlive the test
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int devnull = open("/dev/null", O_RDONLY);
    dup2(devnull, STDIN_FILENO);
    dup2(fds[1], STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    execve(argvPointers[0], argvPointers.data(), envPointers.data());
    _exit(127);
  }
  close(fds[1]);
  outFd = fds[0];
}

PlayProcess::~PlayProcess() {
  // After reaping, the process id may belong to another process, so it must not be signalled.
  if (pid > 0 && !reaped) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  if (outFd >= 0) close(outFd);
  std::remove(errPath.c_str());
}

// A line already buffered is returned even when the deadline has passed. False means time-out or
// end of output; after the latter outFd is -1 and later calls fail at once.
bool PlayProcess::ReadLine(Clock::time_point deadline) {
  for (;;) {
    const size_t end = partial.find('\n');
    if (end != std::string::npos) {
      lines.push_back(partial.substr(0, end));
      partial.erase(0, end + 1);
      return true;
    }
    if (outFd < 0) return false;
    pollfd in{outFd, POLLIN, 0};
    if (poll(&in, 1, RemainingMs(deadline)) <= 0) return false;
    char buffer[4096];
    const ssize_t n = read(outFd, buffer, sizeof buffer);
    if (n <= 0) {
      close(outFd);
      outFd = -1;
      return false;
    }
    partial.append(buffer, size_t(n));
  }
}

std::optional<std::string> PlayProcess::WaitForLine(const std::string& prefix, Millis timeout) {
  return LineBefore(prefix, Clock::now() + timeout * kPatience);
}

std::optional<std::string> PlayProcess::LineBefore(const std::string& prefix,
                                                   Clock::time_point deadline) {
  NoteStep("waiting for a line of velmora-play");
  for (;;) {
    while (next < lines.size()) {
      // Lines that do not match are used up too, so waits must follow the order of printing: a
      // line skipped here is not found by a later wait.
      const std::string& line = lines[next++];
      if (line.rfind(prefix, 0) == 0) return line;
    }
    if (!ReadLine(deadline)) return std::nullopt;
  }
}

std::optional<PlayStatus> ParseStatus(const std::string& line) {
  PlayStatus status;
  char state[16] = {};
  long long position = 0, duration = 0;
  // "status 400 2000 playing 120" converts four fields; without the rate it would be three, and
  // the line is refused. The width 15 leaves room for the terminating null in `state`.
  if (std::sscanf(line.c_str(), "status %lld %lld %15s %d", &position, &duration, state,
                  &status.frequencyHz) != 4) {
    return std::nullopt;
  }
  status.positionMs = position;
  status.durationMs = duration;
  status.state = state;
  return status;
}

std::optional<PlayStatus> PlayProcess::WaitForStatus(
    const std::function<bool(const PlayStatus&)>& accept, Millis timeout) {
  // One deadline covers the whole search, so refused statuses do not extend it.
  const Clock::time_point deadline = Clock::now() + timeout * kPatience;
  for (;;) {
    const auto line = LineBefore("status ", deadline);
    if (!line) return std::nullopt;
    const auto status = ParseStatus(*line);
    if (status && accept(*status)) return status;
  }
}

std::optional<PlayStatus> PlayProcess::FreshStatus(Millis timeout) {
  // A deadline of now makes poll return at once, so this takes in what is already in the pipe;
  // moving `next` to the end then skips it.
  while (ReadLine(Clock::now())) {
  }
  next = lines.size();
  return WaitForStatus([](const PlayStatus&) { return true; }, timeout);
}

unsigned long PlayProcess::WaitForWindow(Millis timeout) {
  const auto line = WaitForLine("window ", timeout);
  // The id starts after the 7 characters of "window " and is read as hexadecimal: "window 0x1a"
  // gives 26.
  return line ? std::stoul(line->substr(7), nullptr, 16) : 0;
}

std::optional<int> PlayProcess::WaitForExit(Millis timeout) {
  // A repeated call gives the stored result, as a child can be reaped just once.
  if (reaped) return exitCode;
  if (pid <= 0) return std::nullopt;
  NoteStep("waiting for velmora-play to exit");
  const Clock::time_point deadline = Clock::now() + timeout * kPatience;
  int status = 0;
  for (;;) {
    // Keep reading so that the player never blocks on a full pipe.
    while (ReadLine(Clock::now() + Millis(10))) {
    }
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (Clock::now() >= deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      reaped = true;
      return std::nullopt;
    }
    std::this_thread::sleep_for(Millis(10));
  }
  reaped = true;
  // Picks up output still in the pipe when the player ended.
  while (ReadLine(Clock::now() + Millis(100))) {
  }
  // An end by a signal leaves exitCode empty.
  if (WIFEXITED(status)) exitCode = WEXITSTATUS(status);
  return exitCode;
}

void PlayProcess::Signal(int signalNumber) {
  if (pid > 0 && !reaped) kill(pid, signalNumber);
}

// Does not read the pipe itself: it gives what the waits have taken in so far, with an unfinished
// last line at the end.
std::string PlayProcess::Output() const {
  std::string out;
  for (const std::string& line : lines) out += line + "\n";
  return out + partial;
}

std::string PlayProcess::Errors() const { return ReadFile(errPath); }

PlayResult RunPlay(const std::vector<std::string>& args, const std::vector<std::string>& env,
                   Millis timeout) {
  PlayProcess play(args, env);
  PlayResult result;
  // Waiting comes first because it also collects the output. Errors has to be read before `play`
  // is destroyed, which removes its file.
  result.exitCode = play.WaitForExit(timeout);
  result.output = play.Output();
  result.errors = play.Errors();
  return result;
}

}  // namespace velmora::test
