// The peak resident memory of this process (Linux), for tests that bound
// what a reader may cost.
#pragma once

#include <cstddef>
#include <fstream>
#include <string>

namespace qdb::test {

// The highest resident size since the last reset, in KiB.
inline size_t PeakMemoryKiB() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmHWM:")) return std::stoul(line.substr(6));
  }
  return 0;
}

// Starts a new peak: the kernel lowers the high-water mark to the current
// resident size. Returns that size in KiB.
inline size_t ResetPeakMemoryKiB() {
  std::ofstream("/proc/self/clear_refs") << "5";
  return PeakMemoryKiB();
}

}  // namespace qdb::test
