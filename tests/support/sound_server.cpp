/*
 * Runs a pulseaudio process as a child of the test and records what its sink plays. Start launches
 * it and polls until its socket appears; ClientEnvironment then points clients, Record's own
 * recorder included, at that socket. Start, Kill and the destructor share pid, which is above 0
 * only while a child is still to be reaped. Kill leaves the folders in place, so the same object
 * can be started again.
 */
#include "support/sound_server.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "support/scratch_dir.h"

extern char** environ;

namespace velmora::test {
namespace {

constexpr const char* kSink = "velmora_test";

// Starts `args` with this process's environment plus `extra`, its output
// thrown away, never to outlive the test; -1 when it cannot start.
pid_t Spawn(const std::vector<std::string>& args, const std::vector<std::string>& extra) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  env.insert(env.end(), extra.begin(), extra.end());
  // argv and envp only point into args and env, so env must not change once envp is filled. All of
  // it is built before the fork because a heap lock held by another thread would stay locked in
  // the child.
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  // Told apart from a program that does not start: it ends at once with 127.
  const pid_t pid = fork();
  if (pid == 0) {
    // The setting survives execvpe. It fires when the thread that forked ends, so Start belongs on
    // a thread that outlives the server's use.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    const int null = open("/dev/null", O_RDWR);
    dup2(null, STDIN_FILENO);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    execvpe(argv[0], argv.data(), envp.data());
    // _exit skips the atexit handlers and stdio buffers inherited from the test, which exit would
    // run and flush a second time.
    _exit(127);
  }
  return pid;
}

void EndProcess(pid_t pid, int signal) {
  // kill would take 0 as the caller's process group and -1 as every process it may signal.
  if (pid <= 0) return;
  kill(pid, signal);
  int status = 0;
  waitpid(pid, &status, 0);
}

}  // namespace

SoundServer::SoundServer(const std::string& name)
    : root(ScratchDir() + "/pulse-" + name), socket(root + "/runtime/pulse/native") {}

SoundServer::~SoundServer() { EndProcess(pid, SIGTERM); }

bool SoundServer::Start() {
  if (pid > 0) return true;
  const std::filesystem::path runtime = root + "/runtime";
  std::error_code ec;
  std::filesystem::create_directories(runtime, ec);
  std::filesystem::create_directories(root + "/home", ec);
  chmod(runtime.c_str(), 0700);
  // A killed server leaves its socket behind, which would pass for this one's.
  std::filesystem::remove(socket, ec);
  const std::string log = root + "/pulseaudio.log";
  pid = Spawn({"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
               "--log-target=file:" + log, "-L",
               std::string("module-null-sink sink_name=") + kSink + " rate=44100 channels=2", "-L",
               "module-native-protocol-unix auth-anonymous=1"},
              {"XDG_RUNTIME_DIR=" + runtime.string(), "HOME=" + root + "/home"});
  if (pid <= 0) {
    why = "no process for pulseaudio";
    return false;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    // WNOHANG gives 0 while the server runs. Getting pid back means it has ended and is reaped, so
    // the number is forgotten before Kill could signal a process that reuses it.
    if (waitpid(pid, &status, WNOHANG) == pid) {
      pid = -1;
      if (WIFEXITED(status) && WEXITSTATUS(status) == 127) {
        why = "pulseaudio is not installed (scripts/setup installs it)";
      } else {
        std::ifstream text(log);
        why = "pulseaudio ended at its start: " +
              std::string((std::istreambuf_iterator<char>(text)), std::istreambuf_iterator<char>());
      }
      return false;
    }
    if (std::filesystem::exists(socket, ec)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  Kill();
  why = "pulseaudio did not take clients within 10 s; see " + log;
  return false;
}

void SoundServer::Kill() {
  EndProcess(pid, SIGKILL);
  pid = -1;
}

std::vector<std::string> SoundServer::ClientEnvironment() const {
  return {"PULSE_SERVER=unix:" + socket, "SDL_AUDIODRIVER=pulseaudio"};
}

void SoundServer::UseInThisProcess() const {
  for (const std::string& entry : ClientEnvironment()) {
    // Only the first '=' splits, so a value may hold more of them; the final 1 replaces a variable
    // already set.
    const size_t equals = entry.find('=');
    setenv(entry.substr(0, equals).c_str(), entry.substr(equals + 1).c_str(), 1);
  }
}

std::vector<int16_t> SoundServer::Record(double seconds) const {
  const std::string path = root + "/record-" + std::to_string(getpid()) + ".raw";
  std::error_code ec;
  // Without this, a recorder that fails would hand back the samples of an earlier call.
  std::filesystem::remove(path, ec);
  const pid_t recorder =
      Spawn({"parec", "-d", std::string(kSink) + ".monitor", "--raw", "--format=s16le",
             "--rate=44100", "--channels=2", "--latency-msec=20", path},
            ClientEnvironment());
  if (recorder <= 0) return {};
  // The wait counts from the fork, so the recorder's start-up time comes out of it.
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  EndProcess(recorder, SIGTERM);
  std::ifstream in(path, std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
  // Division drops an odd last byte: 4097 bytes give 2048 samples.
  std::vector<int16_t> samples(bytes.size() / 2);
  std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  return samples;
}

}  // namespace velmora::test
