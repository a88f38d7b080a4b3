// The demo host's reading of an HEVC stream's layers from its parameter
// sets, on hand-made records and NAL units.
#include "hevc_layers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using velmora::play::HevcHasSecondLayer;
using Bytes = std::vector<uint8_t>;

// NAL units of a given type and layer: a video parameter set counting
// `layers` layers, or a sequence parameter set.
Bytes Vps(int layers, int layer = 0) {
  return {uint8_t(32 << 1 | layer >> 5), uint8_t((layer & 31) << 3 | 1),
          uint8_t(0x0C | (layers - 1) >> 4), uint8_t((layers - 1) << 4 | 0x01), 0xFF};
}
Bytes Sps(int layer) {
  return {uint8_t(33 << 1 | layer >> 5), uint8_t((layer & 31) << 3 | 1), 1, 2};
}

// A decoder configuration record holding one array per unit.
Bytes Record(const std::vector<Bytes>& units) {
  Bytes record(22, 0);
  record[0] = 1;
  record.push_back(uint8_t(units.size()));
  for (const Bytes& unit : units) {
    record.insert(record.end(), {uint8_t(0x80 | (unit[0] >> 1)), 0, 1, 0, uint8_t(unit.size())});
    record.insert(record.end(), unit.begin(), unit.end());
  }
  return record;
}

Bytes AnnexB(const std::vector<Bytes>& units) {
  Bytes stream;
  for (const Bytes& unit : units) {
    stream.insert(stream.end(), {0, 0, 0, 1});
    stream.insert(stream.end(), unit.begin(), unit.end());
  }
  return stream;
}

TEST(HostHevcLayers, ParameterSetsSayWhetherThereIsASecondLayer) {
  const struct {
    const char* name;
    Bytes data;
    bool second;
  } cases[] = {
      {"RecordOneLayer", Record({Vps(1), Sps(0)}), false},
      {"RecordTwoLayers", Record({Vps(2), Sps(0)}), true},
      {"RecordWithTheSecondLayersSet", Record({Vps(1), Sps(0), Sps(1)}), true},
      {"AnnexBOneLayer", AnnexB({Vps(1), Sps(0)}), false},
      {"AnnexBTwoLayers", AnnexB({Sps(0), Vps(2)}), true},
      {"AnnexBSecondLayerLast", AnnexB({Vps(1), Sps(1)}), true},
      {"RecordWhoseUnitRunsPastItsEnd",
       [] {
         // The last unit's length says 3 bytes more than the record holds.
         Bytes record = Record({Vps(1), Sps(1)});
         record[record.size() - Sps(1).size() - 1] += 3;
         return record;
       }(),
       false},
      {"Nothing", {}, false},
      {"NotAParameterSet", {0x12, 0x34, 0x56, 0x78, 0x9A}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HevcHasSecondLayer(c.data.data(), c.data.size()), c.second) << c.name;
  }
  EXPECT_FALSE(HevcHasSecondLayer(nullptr, 40));
}

}  // namespace
