#pragma once

// What the latency benchmarks share: percentiles of their samples and the machine's load.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <fstream>
#include <string>
#include <vector>

namespace tarnex::testing {

// Nearest-rank percentile of sorted, non-empty |v|.
inline double Percentile(const std::vector<double>& v, double q) {
  const size_t rank = static_cast<size_t>(std::ceil(q * static_cast<double>(v.size())));
  return v[std::clamp<size_t>(rank, 1, v.size()) - 1];
}

// The 1- and 5-minute load averages, as /proc/loadavg gives them ("1.76 1.77").
inline std::string LoadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string one, five;
  in >> one >> five;
  return one + " " + five;
}

}  // namespace tarnex::testing
