// A tiny HTTP server on 127.0.0.1 for tests of network input. It serves one
// body at every path, or a set of named files (other paths get 404), honouring
// "Range: bytes=N-", each connection on its own thread. It can send bodies
// slowly, at a given number of bytes per second, and can be told to stall: to
// stop sending part-way through the body of its first response (and then
// answer later requests or not), to stop part-way through every response but
// the first, or to answer no request at all. A stalled connection stays open,
// silent, until the server stops.
#pragma once

#include <atomic>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace velmora::test {

class LoopbackHttpServer {
 public:
  enum class Mode {
    kServe,            // every request answered in full
    kStallBody,        // the first response stops after `stallAfter` body
                       // bytes; later requests get no answer
    kStallBodyOnce,    // the first response stops after `stallAfter` body
                       // bytes; later requests are answered in full
    kStallAlways,      // requests are read but never answered
    kStallAfterFirst,  // the first response is sent in full; every later one
                       // stops after `stallAfter` body bytes
  };
  // File name (the path without its leading "/") to body.
  using Files = std::map<std::string, std::string>;

  LoopbackHttpServer(std::string body, Mode mode = Mode::kServe, size_t stallAfter = 0);
  // Serves files only; bytesPerSecond > 0 sends each body at that pace.
  LoopbackHttpServer(Files files, Mode mode, size_t stallAfter, size_t bytesPerSecond);
  ~LoopbackHttpServer();
  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

  // "http://127.0.0.1:<port>/<name>".
  std::string Url(const std::string& name) const;
  // Requests received so far, in all and for one file.
  int Requests() const { return requests; }
  int Requests(const std::string& name) const;
  // A connection has stalled (sent all it will send).
  bool Stalled() const { return stalled; }

 private:
  LoopbackHttpServer(Files files, bool anyPath, Mode mode, size_t stallAfter,
                     size_t bytesPerSecond);
  void AcceptLoop();
  void Serve(int connection);
  // Blocks without sending until the server stops.
  void StallUntilStopped();
  // Sends size body bytes, at the server's pace; false when the peer went.
  bool SendBody(int connection, const char* data, size_t size);

  Files files;
  bool anyPath;  // files holds one body, served at every path
  Mode mode;
  size_t stallAfter;
  size_t bytesPerSecond = 0;
  int listener = -1;
  int port = 0;
  std::atomic<bool> stopping{false};
  std::atomic<int> requests{0};
  std::atomic<bool> stalled{false};
  std::thread acceptThread;
  mutable std::mutex connectionsLock;
  std::vector<int> connections;
  std::vector<std::thread> workers;
  std::map<std::string, int> requestsByName;  // under connectionsLock
};

// A port on 127.0.0.1 that refuses connections (bound, never listening)
// while the object lives.
class RefusingPort {
 public:
  RefusingPort();
  ~RefusingPort();
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;

  // "http://127.0.0.1:<port>/<name>".
  std::string Url(const std::string& name) const;

 private:
  int fd = -1;
  int port = 0;
};

}  // namespace velmora::test
