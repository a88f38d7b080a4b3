/*
 * Serves canned bodies over loopback TCP and misbehaves on request, so network code can be tested
 * against slow or silent peers. One thread accepts connections and starts a worker for each; the
 * worker reads one request, picks its behaviour from the mode and the request's number, and sends
 * one response. Blocking loops check the shared `stopping` flag, which the destructor sets before
 * it wakes and joins the threads. A second class only reserves a port.
 */
#include "support/loopback_http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <sstream>
#include <stdexcept>

namespace velmora::test {

namespace {

// Sends all of `data`, giving up when the peer goes or the server stops.
bool SendAll(int socket, const char* data, size_t size, const std::atomic<bool>& stopping) {
  while (size > 0 && !stopping) {
    // MSG_NOSIGNAL turns a vanished peer into an error return; otherwise SIGPIPE could end the
    // test process. send may take only part of the data, hence the loop.
    const ssize_t sent = send(socket, data, size, MSG_NOSIGNAL);
    if (sent <= 0) return false;
    data += sent;
    size -= size_t(sent);
  }
  return size == 0;
}

// Reads the request head (up to the blank line); empty when the peer left.
std::string ReadRequestHead(int socket, const std::atomic<bool>& stopping) {
  std::string head;
  char buffer[1024];
  while (!stopping && head.find("\r\n\r\n") == std::string::npos) {
    pollfd ready{socket, POLLIN, 0};
    // The 50 ms limit lets a worker with a silent client notice that the server is stopping.
    if (poll(&ready, 1, 50) <= 0) continue;
    const ssize_t got = recv(socket, buffer, sizeof buffer, 0);
    if (got <= 0) return {};
    head.append(buffer, size_t(got));
  }
  return head;
}

// The requested path without its leading "/".
std::string RequestName(const std::string& head) {
  const size_t start = head.find(" /");
  if (start == std::string::npos) return {};
  // For "GET /a.ts HTTP/1.1" start is 3 and end is 9, so 4 characters from index 5 give "a.ts". A
  // request for "/" gives an empty name.
  const size_t end = head.find(' ', start + 2);
  return head.substr(start + 2, end == std::string::npos ? std::string::npos : end - start - 2);
}

std::string ContentType(const std::string& name) {
  auto endsWith = [&](const char* suffix) {
    const std::string tail = suffix;
    return name.size() >= tail.size() &&
           name.compare(name.size() - tail.size(), tail.size(), tail) == 0;
  };
  if (endsWith(".m3u8")) return "application/vnd.apple.mpegurl";
  if (endsWith(".ts")) return "video/mp2t";
  return "application/octet-stream";
}

size_t RangeStart(const std::string& head) {
  const std::string key = "Range: bytes=";
  const size_t at = head.find(key);
  if (at == std::string::npos) return 0;
  // stoul stops at the "-", so "bytes=100-" gives 100.
  return std::stoul(head.substr(at + key.size()));
}

}  // namespace

// The single body is stored under the empty name, which is also what Url("") requests.
LoopbackHttpServer::LoopbackHttpServer(std::string body, Mode mode, size_t stallAfter)
    : LoopbackHttpServer(Files{{"", std::move(body)}}, true, mode, stallAfter, 0) {}

LoopbackHttpServer::LoopbackHttpServer(Files files, Mode mode, size_t stallAfter,
                                       size_t bytesPerSecond)
    : LoopbackHttpServer(std::move(files), false, mode, stallAfter, bytesPerSecond) {}

LoopbackHttpServer::LoopbackHttpServer(Files files, bool anyPath, Mode mode, size_t stallAfter,
                                       size_t bytesPerSecond)
    : files(std::move(files)),
      anyPath(anyPath),
      mode(mode),
      stallAfter(stallAfter),
      bytesPerSecond(bytesPerSecond) {
  listener = socket(AF_INET, SOCK_STREAM, 0);
  if (listener < 0) throw std::runtime_error("no socket");
  const int yes = 1;
  setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system choose a free port, so parallel test runs do not collide; getsockname
  // then tells which one it was.
  address.sin_port = 0;
  socklen_t length = sizeof address;
  if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener, 16) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    close(listener);
    throw std::runtime_error("loopback listener not available");
  }
  port = ntohs(address.sin_port);
  // The thread starts last, once the listener and port it relies on are set.
  acceptThread = std::thread(&LoopbackHttpServer::AcceptLoop, this);
}

LoopbackHttpServer::~LoopbackHttpServer() {
  stopping = true;
  // Joining the accept thread first means no connection or worker can be added during the rest of
  // the shutdown.
  acceptThread.join();
  {
    std::lock_guard<std::mutex> lock(connectionsLock);
    // Shutdown wakes workers blocked in send or recv. The descriptors are closed only after the
    // joins, so a number still used by a worker cannot be reused for something else.
    for (int connection : connections) shutdown(connection, SHUT_RDWR);
  }
  for (std::thread& worker : workers) worker.join();
  for (int connection : connections) close(connection);
  close(listener);
}

int LoopbackHttpServer::Requests(const std::string& name) const {
  std::lock_guard<std::mutex> lock(connectionsLock);
  auto found = requestsByName.find(name);
  return found == requestsByName.end() ? 0 : found->second;
}

std::string LoopbackHttpServer::Url(const std::string& name) const {
  return "http://127.0.0.1:" + std::to_string(port) + "/" + name;
}

void LoopbackHttpServer::AcceptLoop() {
  while (!stopping) {
    // A plain accept could block for ever; polling bounds how long the destructor waits for this
    // loop.
    pollfd ready{listener, POLLIN, 0};
    if (poll(&ready, 1, 50) <= 0) continue;
    const int connection = accept(listener, nullptr, nullptr);
    if (connection < 0) continue;
    std::lock_guard<std::mutex> lock(connectionsLock);
    connections.push_back(connection);
    workers.emplace_back(&LoopbackHttpServer::Serve, this, connection);
  }
}

void LoopbackHttpServer::Serve(int connection) {
  const std::string head = ReadRequestHead(connection, stopping);
  if (head.empty()) return;
  // Numbers follow the order in which request heads are completed, not the order of connecting.
  // The atomic increment gives each request its own number, so exactly one is the first.
  const int number = ++requests;
  const std::string name = RequestName(head);
  {
    std::lock_guard<std::mutex> lock(connectionsLock);
    ++requestsByName[name];
  }
  // The request has already been counted here, so tests can see requests that get no answer.
  if (mode == Mode::kStallAlways || (mode == Mode::kStallBody && number > 1)) {
    StallUntilStopped();
    return;
  }
  // `files` is not modified after construction, so workers read it without the lock.
  auto file = anyPath ? files.begin() : files.find(name);
  if (file == files.end()) {
    const std::string missing =
        "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    SendAll(connection, missing.data(), missing.size(), stopping);
    shutdown(connection, SHUT_WR);
    return;
  }
  const std::string& body = file->second;

  const bool stallBody =
      ((mode == Mode::kStallBody || mode == Mode::kStallBodyOnce) && number == 1) ||
      (mode == Mode::kStallAfterFirst && number > 1);
  // The clamp keeps the subtractions below from wrapping when a range starts past the end.
  const size_t start = std::min(RangeStart(head), body.size());
  std::ostringstream response;
  if (head.find("Range: bytes=") != std::string::npos) {
    response << "HTTP/1.1 206 Partial Content\r\n"
             << "Content-Range: bytes " << start << "-" << body.size() - 1 << "/" << body.size()
             << "\r\n";
  } else {
    response << "HTTP/1.1 200 OK\r\n";
  }
  response << "Content-Type: " << ContentType(name) << "\r\n"
           << "Accept-Ranges: bytes\r\n"
           << "Content-Length: " << body.size() - start << "\r\n"
           << "Connection: close\r\n\r\n";
  const std::string headers = response.str();
  if (!SendAll(connection, headers.data(), headers.size(), stopping)) return;

  size_t length = body.size() - start;
  // The headers have already promised the whole remainder, so the client goes on waiting for
  // bytes. From a 1000-byte body, a range at 100 with stallAfter 50 announces 900 and sends 50.
  // stallAfter counts from the range's start.
  if (stallBody) length = std::min(length, stallAfter);
  if (!SendBody(connection, body.data() + start, length)) return;
  if (stallBody) {
    StallUntilStopped();
    return;
  }
  // Ends the sending side so the client sees the end of the stream; the descriptor itself stays
  // open until the destructor.
  shutdown(connection, SHUT_WR);  // one response per connection
}

bool LoopbackHttpServer::SendBody(int connection, const char* data, size_t size) {
  if (bytesPerSecond == 0) return SendAll(connection, data, size, stopping);
  // A twentieth of a second's worth at a time, on a steady schedule.
  const size_t chunk = std::max<size_t>(1, bytesPerSecond / 20);
  // At 1000 bytes per second the chunk is 50 bytes every 50 ms. Advancing `due` by fixed steps,
  // not from the current time, keeps oversleeping from adding up. The minimum chunk of 1 keeps the
  // loop advancing at very low rates.
  auto due = std::chrono::steady_clock::now();
  for (size_t sent = 0; sent < size; sent += chunk) {
    if (!SendAll(connection, data + sent, std::min(chunk, size - sent), stopping)) return false;
    due += std::chrono::milliseconds(50);
    while (!stopping && std::chrono::steady_clock::now() < due) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  return !stopping;
}

// Serve calls this after its last send, so once Stalled() is true the permitted bytes have been
// handed to the socket.
void LoopbackHttpServer::StallUntilStopped() {
  stalled = true;
  while (!stopping) std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

// The descriptor stays open for the object's life, which keeps other sockets from being given the
// port. If setup fails, port remains 0.
RefusingPort::RefusingPort() {
  fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    return;
  }
  port = ntohs(address.sin_port);
}

RefusingPort::~RefusingPort() {
  if (fd >= 0) close(fd);
}

std::string RefusingPort::Url(const std::string& name) const {
  return "http://127.0.0.1:" + std::to_string(port) + "/" + name;
}

}  // namespace velmora::test
