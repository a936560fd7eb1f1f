/*
 * Converts timestamps to local calendar time and words the heading of a day. A date from to_local
 * can be passed to day_label, which compares and names days by a running day number, so month and
 * year ends need no special case.
 */
#include "src/ui/gui/local_days.hpp"

#include <fmt/format.h>

#include <array>
#include <ctime>
#include <string_view>

namespace vesper::ui::gui {
namespace {

// Days since 1970-01-01 of a proleptic Gregorian date (Howard Hinnant's days_from_civil).
std::int64_t days_from_civil(LocalDate date) {
  // Years are counted from March, which puts the leap day last. For 1970-01-01 the year is 1969,
  // era 4, year_of_era 369, day_of_year 306 and day_of_era 135080; 4 * 146097 + 135080 - 719468
  // gives 0.
  const std::int64_t year = date.month <= 2 ? date.year - 1 : date.year;
  // Division truncates toward zero, so negative years are shifted first: year -1 belongs to era
  // -1, with year_of_era 399.
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const auto year_of_era = static_cast<unsigned>(year - era * 400);
  const unsigned day_of_year =
      (153 * (date.month > 2 ? date.month - 3 : date.month + 9) + 2) / 5 + date.day - 1;
  const unsigned day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + static_cast<std::int64_t>(day_of_era) - 719468;
}

constexpr std::array<std::string_view, 7> weekdays = {
    "Thursday", "Friday",  "Saturday", "Sunday",
    "Monday",   "Tuesday", "Wednesday"};  // from 1970-01-01
constexpr std::array<std::string_view, 12> months = {
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December"};

}  // namespace

LocalTime to_local(Timestamp time) {
  const auto seconds = static_cast<std::time_t>(time.seconds);
  std::tm local{};
  // The comparison catches a time_t too narrow for the value; localtime_r returns null when the
  // year does not fit.
  if (static_cast<std::int64_t>(seconds) == time.seconds && localtime_r(&seconds, &local)) {
    return {{static_cast<std::int64_t>(local.tm_year) + 1900,
             static_cast<unsigned>(local.tm_mon) + 1, static_cast<unsigned>(local.tm_mday)},
            static_cast<unsigned>(local.tm_hour),
            static_cast<unsigned>(local.tm_min),
            // A leap second reads as the last second of its minute.
            static_cast<unsigned>(local.tm_sec > 59 ? 59 : local.tm_sec),
            local.tm_gmtoff};
  }
  const CivilTime utc = to_civil(time);
  return {{utc.year, utc.month, utc.day}, utc.hour, utc.minute, utc.second, 0};
}

std::string day_label(LocalDate day, LocalDate today) {
  if (day == today) return "Today";
  const std::int64_t days = days_from_civil(day);
  if (days + 1 == days_from_civil(today)) return "Yesterday";
  // The remainder is negative before 1970: day -1 gives -1, then 6, which is Wednesday.
  const auto weekday = static_cast<std::size_t>(((days % 7) + 7) % 7);
  return fmt::format("{}, {} {} {}", weekdays[weekday], day.day, months[(day.month - 1) % 12],
                     day.year);
}

}  // namespace vesper::ui::gui
