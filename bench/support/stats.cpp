/*
 * Supplies the bench programs with a steady clock, percentiles and a one-line JSON report. Each
 * Add turns its value into JSON text at once and appends it, so Print only joins the fields in the
 * order they were added. A key added twice is printed twice.
 */
#include "support/stats.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

namespace velmora::bench {

int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

double Percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  // The rank may fall between two sorted values: for 1, 2, 3, 4 and p = 50 it is 1.5, which gives
  // 2.5.
  const double rank = std::clamp(p, 0.0, 100.0) / 100.0 * double(values.size() - 1);
  const size_t below = size_t(std::floor(rank));
  // At p = 100 the rank is already the last index, so the upper neighbour is held there.
  const size_t above = std::min(below + 1, values.size() - 1);
  const double fraction = rank - double(below);
  return values[below] + (values[above] - values[below]) * fraction;
}

namespace {

// Fifteen significant digits: the watchers report steady-clock times in
// nanoseconds (1e13 after under three hours of uptime), which six would round
// to the nearest 100 ms; fifteen keep them to the microsecond for decades.
std::string Number(double value) {
  // JSON has no NaN or infinity, so a time that was never measured prints as null.
  if (!std::isfinite(value)) return "null";
  char text[64];
  std::snprintf(text, sizeof(text), "%.15g", value);
  return text;
}

std::string Quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out.push_back('\\');
    // Control characters are dropped, not escaped; the cast keeps UTF-8 bytes, negative in a
    // signed char, from going with them.
    if (uint8_t(c) < 0x20) continue;
    out.push_back(c);
  }
  out += "\"";
  return out;
}

}  // namespace

void JsonReport::Add(const std::string& key, double value) {
  fields.emplace_back(key, Number(value));
}

void JsonReport::Add(const std::string& key, int64_t value) {
  fields.emplace_back(key, std::to_string(value));
}

void JsonReport::Add(const std::string& key, const std::string& value) {
  fields.emplace_back(key, Quoted(value));
}

void JsonReport::Add(const std::string& key, const std::vector<double>& values) {
  std::string list = "[";
  for (size_t i = 0; i < values.size(); ++i) {
    if (i) list += ",";
    list += Number(values[i]);
  }
  list += "]";
  fields.emplace_back(key, list);
}

void JsonReport::Print() const {
  std::string line = "{";
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i) line += ", ";
    line += Quoted(fields[i].first);
    line += ": ";
    line += fields[i].second;
  }
  std::printf("%s}\n", line.c_str());
  std::fflush(stdout);
}

}  // namespace velmora::bench
