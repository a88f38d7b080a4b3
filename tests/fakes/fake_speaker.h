// A player of the fake waveform output (fakes/fake_wave_out.h), for tests
// that play movies with sound through it.
#pragma once

#include <atomic>
#include <chrono>
#include <thread>

#include "fakes/fake_wave_out.h"

namespace velmora::test {

// Plays the fake waveform output: hands every queued buffer back every few
// milliseconds, as an output that keeps up would.
class FakeSpeaker {
 public:
  explicit FakeSpeaker(FakeWaveOut& output) : output(output) {
    player = std::thread([this] {
      while (!stopping) {
        this->output.ReturnAll();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    });
  }
  ~FakeSpeaker() {
    stopping = true;
    player.join();
  }

 private:
  FakeWaveOut& output;
  std::atomic<bool> stopping{false};
  std::thread player;
};

}  // namespace velmora::test
