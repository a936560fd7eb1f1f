#pragma once
// The servers read the time only through a Clock, so tests can move it.

#include <chrono>
#include <functional>

namespace vesper::devserver {

using WallTime = std::chrono::system_clock::time_point;
using Clock = std::function<WallTime()>;

inline Clock system_clock() {
  return [] { return std::chrono::system_clock::now(); };
}

}  // namespace vesper::devserver
