// A watchdog for tests whose failure would be a hang: it ends the whole test
// program with a message naming what hung.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace velmora::test {

// Ends the process with a message when it is still alive after `bound`:
// a deadlock then shows as a failure that says what hung, long before the
// test runner's own time-out. `status` describes what was going on.
class Watchdog {
 public:
  Watchdog(std::string what, std::chrono::milliseconds bound,
           std::function<std::string()> status = {})
      : what(std::move(what)), status(std::move(status)) {
    thread = std::thread([this, bound] {
      std::unique_lock<std::mutex> lock(mutex);
      if (changed.wait_for(lock, bound, [this] { return done; })) return;
      std::fprintf(stderr, "watchdog: %s did not finish within %lld ms (deadlock or hang)\n",
                   this->what.c_str(), static_cast<long long>(bound.count()));
      if (this->status) std::fprintf(stderr, "watchdog: %s\n", this->status().c_str());
      std::fflush(stderr);
      std::abort();
    });
  }

  ~Watchdog() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      done = true;
    }
    changed.notify_all();
    thread.join();
  }

  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

 private:
  std::string what;
  std::function<std::string()> status;
  std::mutex mutex;
  std::condition_variable changed;
  bool done = false;
  std::thread thread;
};

}  // namespace velmora::test
