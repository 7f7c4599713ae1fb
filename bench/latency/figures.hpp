#pragma once

// What the latency benchmarks share: percentiles of their samples and the machine's load.

#include <algorithm>
#include <cmath>
#include <cstdlib>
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

// What a latency benchmark's command line asks for: the number of samples, its first
// argument (|fallback| without one). The runner's bundle is the one the benchmark was
// built with, unless the caller names another in TARNEX_BUNDLE_DIR.
inline int StartBench(int argc, char** argv, int fallback) {
  setenv("TARNEX_BUNDLE_DIR", TARNEX_BUILD_BUNDLE_DIR, 0);
  return argc > 1 ? std::max(1, std::atoi(argv[1])) : fallback;
}

}  // namespace tarnex::testing
