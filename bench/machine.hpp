#pragma once
// What a benchmark prints beside its figures about the machine that took them: the processors it
// may run on and their vector extensions, which decide simdjson's kernels and so the floors the
// figures are measured against.

#include <sched.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace vesper::bench {

// "15 processors (3 allowed), avx2 avx512bw avx512cd ...": the processors of the machine, how
// many of them this process may run on, and the AVX2 and AVX-512 flags of the first processor.
inline std::string machine_line() {
  std::ifstream cpuinfo("/proc/cpuinfo");
  std::set<std::string> flags;
  for (std::string line; std::getline(cpuinfo, line);) {
    if (!line.starts_with("flags")) continue;
    std::istringstream words(line.substr(line.find(':') + 1));
    for (std::string word; words >> word;) {
      // As `grep -o -w 'avx512[a-z]*\|avx2' /proc/cpuinfo` lists them.
      const bool avx512 =
          word.starts_with("avx512") &&
          std::all_of(word.begin() + 6, word.end(), [](char c) { return c >= 'a' && c <= 'z'; });
      if (word == "avx2" || avx512) flags.insert(word);
    }
    break;
  }
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  const int usable = sched_getaffinity(0, sizeof allowed, &allowed) == 0 ? CPU_COUNT(&allowed) : 0;
  std::string out = std::to_string(std::thread::hardware_concurrency()) + " processors (" +
                    std::to_string(usable) + " allowed),";
  if (flags.empty()) out += " no AVX2";
  for (const auto& flag : flags)
    out += " " + flag;
  return out;
}

// The processors this process may run on, in order.
inline std::vector<int> allowed_processors() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  std::vector<int> processors;
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return processors;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &allowed)) processors.push_back(cpu);
  }
  return processors;
}

// Keeps the calling thread on `processor`; false when the system refuses.
inline bool pin_this_thread(int processor) {
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(processor, &one);
  return sched_setaffinity(0, sizeof one, &one) == 0;
}

}  // namespace vesper::bench
