#pragma once
// This process's resident set, for the benchmarks that weigh what the client holds against the
// JSON it came as.

#include <cstddef>
#include <fstream>

namespace vesper::bench {

// In bytes, now.
inline std::size_t resident_bytes() {
  std::ifstream statm("/proc/self/statm");
  std::size_t size = 0, resident = 0;
  statm >> size >> resident;
  return resident * 4096;
}

}  // namespace vesper::bench
