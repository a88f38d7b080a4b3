// A PulseAudio server of a test's own, on a null sink, with its runtime
// folder and home in the test's scratch folder: the sound server a viewer's
// desktop has, which a test can kill as a crash would end it, start again,
// and record what it plays. Linux only.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace velmora::test {

class SoundServer {
 public:
  // Nothing runs until Start; `name` tells apart the servers of one test.
  explicit SoundServer(const std::string& name);
  ~SoundServer();  // stops the server
  SoundServer(const SoundServer&) = delete;
  SoundServer& operator=(const SoundServer&) = delete;

  // Starts the server and waits, up to ten seconds, until it takes clients;
  // false when it cannot, and Why() says why.
  bool Start();
  // Ends it at once (SIGKILL) and waits for it: its clients lose it as they
  // would in a crash.
  void Kill();
  bool Running() const { return pid > 0; }
  std::string Why() const { return why; }

  // NAME=VALUE entries that send a client's sound (SDL's and PulseAudio's
  // own tools') to this server.
  std::vector<std::string> ClientEnvironment() const;
  // Sets them in this process, for code that opens its output here.
  void UseInThisProcess() const;

  // What the sink plays during the next `seconds`: 16-bit stereo samples at
  // 44100 Hz, interleaved (empty when the recorder cannot run).
  std::vector<int16_t> Record(double seconds) const;

 private:
  std::string root;
  std::string socket;
  std::string why;
  pid_t pid = -1;
};

}  // namespace velmora::test
