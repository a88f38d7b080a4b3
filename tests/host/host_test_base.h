// Base of the tests that run the velmora-play program.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace velmora::test {

class HostProgramTest : public testing::Test {
 protected:
  void SetUp() override {
    if (std::string(VELMORA_PLAY_PATH).empty()) GTEST_SKIP() << "built without the demo host";
  }
};

}  // namespace velmora::test
