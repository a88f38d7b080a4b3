// A scratch directory for the files a test writes.
#pragma once

#include <string>

namespace velmora::test {

// A scratch directory unique to this test process, removed at exit.
std::string ScratchDir();

}  // namespace velmora::test
