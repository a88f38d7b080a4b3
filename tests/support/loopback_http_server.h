// A tiny HTTP server on 127.0.0.1 for tests of network input. It serves one
// body at every path (honouring "Range: bytes=N-"), each connection on its own
// thread, and can be told to stall: to stop sending part-way through the
// body of its first response (and then answer later requests or not), or to
// answer no request at all. A stalled
// connection stays open, silent, until the server stops.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace velmora::test {

class LoopbackHttpServer {
 public:
  enum class Mode {
    kServe,          // every request answered in full
    kStallBody,      // the first response stops after `stallAfter` body
                     // bytes; later requests get no answer
    kStallBodyOnce,  // the first response stops after `stallAfter` body
                     // bytes; later requests are answered in full
    kStallAlways,    // requests are read but never answered
  };

  LoopbackHttpServer(std::string body, Mode mode = Mode::kServe, size_t stallAfter = 0);
  ~LoopbackHttpServer();
  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

  // "http://127.0.0.1:<port>/<name>".
  std::string Url(const std::string& name) const;
  // Requests received so far.
  int Requests() const { return requests; }
  // A connection has stalled (sent all it will send).
  bool Stalled() const { return stalled; }

 private:
  void AcceptLoop();
  void Serve(int connection);
  // Blocks without sending until the server stops.
  void StallUntilStopped();

  std::string body;
  Mode mode;
  size_t stallAfter;
  int listener = -1;
  int port = 0;
  std::atomic<bool> stopping{false};
  std::atomic<int> requests{0};
  std::atomic<bool> stalled{false};
  std::thread acceptThread;
  std::mutex connectionsLock;
  std::vector<int> connections;
  std::vector<std::thread> workers;
};

}  // namespace velmora::test
