#pragma once
// Points in time as the window writes them, in UTC like the message view's times.

#include <fmt/format.h>

#include <chrono>
#include <string>

#include "shared/timestamp.hpp"

namespace vesper::ui::gui {

inline CivilTime civil_time(std::chrono::system_clock::time_point time) {
  const auto seconds = std::chrono::floor<std::chrono::seconds>(time.time_since_epoch()).count();
  return to_civil(Timestamp{seconds, 0});
}

// "15:04:05"
inline std::string clock_text(std::chrono::system_clock::time_point time) {
  const CivilTime c = civil_time(time);
  return fmt::format("{:02}:{:02}:{:02}", c.hour, c.minute, c.second);
}

// "2026-12-31 15:04:05"
inline std::string date_time_text(std::chrono::system_clock::time_point time) {
  const CivilTime c = civil_time(time);
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", c.year, c.month, c.day, c.hour,
                     c.minute, c.second);
}

}  // namespace vesper::ui::gui
