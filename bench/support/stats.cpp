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
  const double rank = std::clamp(p, 0.0, 100.0) / 100.0 * double(values.size() - 1);
  const size_t below = size_t(std::floor(rank));
  const size_t above = std::min(below + 1, values.size() - 1);
  const double fraction = rank - double(below);
  return values[below] + (values[above] - values[below]) * fraction;
}

std::u16string Utf16(const std::string& utf8) {
  std::u16string out;
  for (size_t i = 0; i < utf8.size();) {
    const auto lead = uint8_t(utf8[i]);
    const size_t length = lead < 0x80           ? 1
                          : (lead >> 5) == 0x06 ? 2
                          : (lead >> 4) == 0x0E ? 3
                          : (lead >> 3) == 0x1E ? 4
                                                : 0;
    uint32_t code = length == 1 ? lead : lead & (0x7Fu >> length);
    bool valid = length != 0 && i + length <= utf8.size();
    for (size_t k = 1; valid && k < length; ++k) {
      const auto next = uint8_t(utf8[i + k]);
      valid = (next & 0xC0) == 0x80;
      code = (code << 6) | (next & 0x3F);
    }
    if (!valid) {
      out.push_back(u'\uFFFD');
      ++i;
      continue;
    }
    i += length;
    if (code >= 0x10000) {
      code -= 0x10000;
      out.push_back(char16_t(0xD800 + (code >> 10)));
      out.push_back(char16_t(0xDC00 + (code & 0x3FF)));
    } else {
      out.push_back(char16_t(code));
    }
  }
  return out;
}

namespace {

std::string Number(double value) {
  if (!std::isfinite(value)) return "null";
  char text[64];
  std::snprintf(text, sizeof(text), "%.6g", value);
  return text;
}

std::string Quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out.push_back('\\');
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
