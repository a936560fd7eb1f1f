#pragma once
// The processor's vector extensions as /proc/cpuinfo lists them, printed beside a benchmark's
// figures: the same build runs other kernels (simdjson's among them) on another kind of machine.

#include <fstream>
#include <sstream>
#include <string>

namespace vesper::bench {

// "avx2 avx512f ..." for the first processor; empty where /proc/cpuinfo has no flags line.
inline std::string vector_flags() {
  std::ifstream cpuinfo("/proc/cpuinfo");
  std::string line;
  while (std::getline(cpuinfo, line)) {
    if (!line.starts_with("flags")) continue;
    std::istringstream words(line.substr(line.find(':') + 1));
    std::string flag, listed;
    while (words >> flag) {
      if (flag.starts_with("sse4") || flag.starts_with("avx"))
        listed += (listed.empty() ? "" : " ") + flag;
    }
    return listed;
  }
  return {};
}

}  // namespace vesper::bench
