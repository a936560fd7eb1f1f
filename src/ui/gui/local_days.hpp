#pragma once
// Times in the local time zone, for the message view's "Local time" preference: a message's local
// date and time of day, and the label of the day separator before a day's first message.

#include <cstdint>
#include <functional>
#include <string>

#include "shared/timestamp.hpp"

namespace vesper::ui::gui {

struct LocalDate {
  std::int64_t year = 0;
  unsigned month = 0, day = 0;
  bool operator==(const LocalDate&) const = default;
};

struct LocalTime {
  LocalDate date;
  unsigned hour = 0, minute = 0, second = 0;
  long utc_offset = 0;  // seconds east of UTC at that time
};

// The time in the zone the C library's TZ rules give (set TZ and call tzset to change it); in UTC
// where the zone cannot tell (a year out of its range).
LocalTime to_local(Timestamp time);

// "Today", "Yesterday", or the day written out ("Wednesday, 1 May 2024").
std::string day_label(LocalDate day, LocalDate today);

// Where the message view reads the current time, to tell today; tests set their own.
struct ViewClock {
  std::function<Timestamp()> now = &current_time;
};

}  // namespace vesper::ui::gui
