// Small helpers shared by the benchmark programs: the clock they all read,
// order statistics, and the one-line JSON report each program prints for
// bench/run.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace velmora::bench {

// Steady clock in nanoseconds.
int64_t NowNs();

// The p-th percentile (0..100) with linear interpolation between the two
// nearest ranks; 0 for no values.
double Percentile(std::vector<double> values, double p);
inline double Median(std::vector<double> values) { return Percentile(std::move(values), 50.0); }

// A flat JSON object, printed on one line to standard output.
class JsonReport {
 public:
  void Add(const std::string& key, double value);
  void Add(const std::string& key, int64_t value);
  void Add(const std::string& key, const std::string& value);
  void Add(const std::string& key, const std::vector<double>& values);
  void Print() const;

 private:
  std::vector<std::pair<std::string, std::string>> fields;
};

}  // namespace velmora::bench
