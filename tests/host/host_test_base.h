// Base of the tests that run the velmora-play program.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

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

// The line of `errors` on which velmora-play skipped `movie` (its reason is
// the library's, or for a file the file system refuses the system's words:
// it names the movie, and the test checks it holds `words`); empty when
// there is none.
inline std::string SkippedLine(const std::string& errors, const std::string& movie) {
  std::istringstream lines(errors);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("velmora-play: skipped: ", 0) == 0 && line.find("'" + movie + "'") != line.npos)
      return line;
  }
  return "";
}

inline testing::AssertionResult SkippedWith(const std::string& errors, const std::string& movie,
                                            const std::vector<std::string>& words) {
  const std::string line = SkippedLine(errors, movie);
  if (line.empty())
    return testing::AssertionFailure() << "no line skips " << movie << ":\n" << errors;
  for (const std::string& word : words) {
    if (line.find(word) == line.npos)
      return testing::AssertionFailure() << "no '" << word << "' in: " << line;
  }
  return testing::AssertionSuccess();
}

}  // namespace velmora::test
