// The waveform device's 32-bit position count carried into 64 bits.
#include "platform/wave_out/wave_out_position.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace velmora {
namespace {

// Feeds each row's 32-bit counts in order through one PositionCount and checks the 64-bit position
// after every call, so a result can depend on the counts before it.
constexpr uint64_t kWrap = uint64_t(1) << 32;

TEST(PositionCount, CarriesOverEachWrapAndNeverStepsBack) {
  const struct {
    const char* what;
    std::vector<uint32_t> counts;
    std::vector<uint64_t> positions;
  } cases[] = {
      {"counting up", {0, 100, 44100}, {0, 100, 44100}},
      {"first count far from zero", {4000000000u, 4000000100u}, {4000000000u, 4000000100u}},
      {"one wrap", {0xFFFFFF00u, 0x10u}, {0xFFFFFF00u, kWrap + 0x10u}},
      {"two wraps",
       {0xF0000000u, 0x10000000u, 0x90000000u, 0x10u},
       {0xF0000000u, kWrap + 0x10000000u, kWrap + 0x90000000u, 2 * kWrap + 0x10u}},
      {"jitter back stands", {5000, 4990, 5010}, {5000, 5000, 5010}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh object per row, because Extend remembers earlier counts: in "two wraps" the drop
    // from 0x90000000 to 0x10 adds a second 2^32, while 4990 after 5000 returns 5000.
    PositionCount count;
    for (size_t i = 0; i < c.counts.size(); ++i) {
      EXPECT_EQ(count.Extend(c.counts[i]), c.positions[i]) << "count " << i;
    }
  }
}

}  // namespace
}  // namespace velmora
