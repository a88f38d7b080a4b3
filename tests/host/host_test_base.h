// Base of the tests that run the velmora-play program.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "host/play_process.h"

namespace velmora::test {

class HostProgramTest : public testing::Test {
 protected:
  // A test that stops making progress says what it waited for and ends
  // before the test runner's time-out would end it without a word.
  static constexpr unsigned kWatchdogSeconds = 150;

  void SetUp() override {
    if (std::string(VELMORA_PLAY_PATH).empty()) GTEST_SKIP() << "built without the demo host";
    NoteStep("starting");
    signal(SIGALRM, [](int) {
      const char* const lead = "\nhost test stuck while ";
      const char* const step = CurrentStep();
      [[maybe_unused]] ssize_t n = write(STDERR_FILENO, lead, strlen(lead));
      n = write(STDERR_FILENO, step, strlen(step));
      n = write(STDERR_FILENO, "\n", 1);
      _exit(124);
    });
    alarm(kWatchdogSeconds);
  }
  void TearDown() override { alarm(0); }
};

}  // namespace velmora::test
