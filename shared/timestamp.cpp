#include "shared/timestamp.hpp"

#include <fmt/format.h>

#include <chrono>

namespace vesper {
namespace {

// Days between 1970-01-01 and the given proleptic Gregorian date (H. Hinnant's algorithm).
constexpr std::int64_t days_from_civil(std::int64_t year, unsigned month, unsigned day) {
  year -= month <= 2;
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const auto year_of_era = static_cast<unsigned>(year - era * 400);
  const unsigned day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const unsigned day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + static_cast<std::int64_t>(day_of_era) - 719468;
}

// days_from_civil for a year of 0 to 9999, in unsigned arithmetic: the year is moved on by one
// 400-year era (146 097 days) so that January and February of year 0 stay positive.
constexpr std::int64_t days_from_four_digit_civil(unsigned year, unsigned month, unsigned day) {
  const unsigned shifted = year + 400 - (month <= 2);
  const unsigned era = shifted / 400;
  const unsigned year_of_era = shifted - era * 400;
  const unsigned day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const unsigned day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return std::int64_t{era} * 146097 + day_of_era - 719468 - 146097;
}
static_assert(days_from_four_digit_civil(1970, 1, 1) == 0);
static_assert(days_from_four_digit_civil(0, 1, 1) == days_from_civil(0, 1, 1));
static_assert(days_from_four_digit_civil(0, 3, 1) == days_from_civil(0, 3, 1));
static_assert(days_from_four_digit_civil(2024, 2, 29) == days_from_civil(2024, 2, 29));
static_assert(days_from_four_digit_civil(9999, 12, 31) == days_from_civil(9999, 12, 31));

void civil_from_days(std::int64_t days, std::int64_t& year, unsigned& month, unsigned& day) {
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const auto day_of_era = static_cast<unsigned>(days - era * 146097);
  const unsigned year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const unsigned day_of_year =
      day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const unsigned mp = (5 * day_of_year + 2) / 153;
  day = day_of_year - (153 * mp + 2) / 5 + 1;
  month = mp < 10 ? mp + 3 : mp - 9;
  year = static_cast<std::int64_t>(year_of_era) + era * 400 + (month <= 2);
}

// Unsigned arithmetic, whose divisions by constants compile to multiplications.
bool is_leap(unsigned year) {
  return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

unsigned days_in_month(unsigned year, unsigned month) {
  static constexpr unsigned days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && is_leap(year) ? 29 : days[month - 1];
}

// The number the `count` characters at `text` spell, setting `bad` unless all are digits. Counts
// are constants where it is used, so each call unrolls to a few instructions without branches.
// `bad` is a word rather than a bool: a byte stored and read back as part of a wider value stalls.
unsigned fixed_digits(const char* text, std::size_t count, unsigned& bad) {
  unsigned value = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const unsigned digit = static_cast<unsigned>(static_cast<unsigned char>(text[i])) - '0';
    bad |= digit > 9 ? 1U : 0U;
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace

CivilTime to_civil(Timestamp time) {
  const std::int64_t days =
      time.seconds >= 0 ? time.seconds / 86400 : -((-time.seconds + 86399) / 86400);
  const auto second_of_day = static_cast<unsigned>(time.seconds - days * 86400);
  CivilTime civil{};
  civil_from_days(days, civil.year, civil.month, civil.day);
  civil.hour = second_of_day / 3600;
  civil.minute = second_of_day / 60 % 60;
  civil.second = second_of_day % 60;
  return civil;
}

std::string format_rfc3339(Timestamp time) {
  const CivilTime c = to_civil(time);
  std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", c.year, c.month, c.day,
                                c.hour, c.minute, c.second);
  if (time.nanos != 0) {
    if (time.nanos % 1'000'000 == 0) {
      out += fmt::format(".{:03}", time.nanos / 1'000'000);
    } else if (time.nanos % 1'000 == 0) {
      out += fmt::format(".{:06}", time.nanos / 1'000);
    } else {
      out += fmt::format(".{:09}", time.nanos);
    }
  }
  out += 'Z';
  return out;
}

std::optional<Timestamp> parse_rfc3339(std::string_view text) {
  // Failures are marked unlikely: otherwise the compiler, seeing the many ways out, takes the
  // conversion at the end for a rare path and writes its divisions by constants as divisions.
  //
  // Every date-time starts with the fixed "YYYY-MM-DDTHH:MM:SS" and ends with a zone of at least
  // one character. Message timestamps are read by the thousand, so that part is read at fixed
  // offsets, and the rest with as few branches as the forms allow.
  constexpr std::size_t fixed_part = 19;
  if (text.size() < fixed_part + 1) [[unlikely]]
    return std::nullopt;
  const char* const at = text.data();
  unsigned bad = 0;
  const unsigned year = fixed_digits(at, 4, bad);
  const unsigned month = fixed_digits(at + 5, 2, bad);
  const unsigned day = fixed_digits(at + 8, 2, bad);
  const unsigned hour = fixed_digits(at + 11, 2, bad);
  const unsigned minute = fixed_digits(at + 14, 2, bad);
  const unsigned second = fixed_digits(at + 17, 2, bad);
  const char separator = at[10];
  if (bad || at[4] != '-' || at[7] != '-' ||
      (separator != 'T' && separator != 't' && separator != ' ') || at[13] != ':' || at[16] != ':')
      [[unlikely]] {
    return std::nullopt;
  }
  if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month) || hour > 23 ||
      minute > 59 || second > 60) [[unlikely]] {
    return std::nullopt;
  }
  // Then a fraction or not, and the zone: "Z", or an offset of six characters. The zone's size
  // gives the fraction's, so it is read without a branch per digit.
  const char last = text.back();
  const std::size_t zone_size = last == 'Z' || last == 'z' ? 1 : 6;
  if (text.size() < fixed_part + zone_size) [[unlikely]]
    return std::nullopt;
  const std::size_t zone_at = text.size() - zone_size;

  std::uint32_t nanos = 0;
  if (zone_at != fixed_part) {
    if (at[fixed_part] != '.' || zone_at == fixed_part + 1) [[unlikely]]
      return std::nullopt;
    const char* const fraction = at + fixed_part + 1;
    const std::size_t count = zone_at - fixed_part - 1;
    // Digits past nanoseconds are accepted and dropped; missing ones count as trailing zeros.
    for (std::size_t i = 0; i < 9; ++i) {
      // Always a character of the fraction, so that the read needs no branch.
      const bool given = i < count;
      const char c = fraction[given ? i : 0];
      const unsigned digit = given ? static_cast<unsigned>(static_cast<unsigned char>(c)) - '0' : 0;
      bad |= digit > 9 ? 1U : 0U;
      nanos = nanos * 10 + digit;
    }
    for (std::size_t i = 9; i < count; ++i) {
      bad |= static_cast<unsigned>(static_cast<unsigned char>(fraction[i])) - '0' > 9 ? 1U : 0U;
    }
    if (bad) [[unlikely]]
      return std::nullopt;
  }

  std::int64_t offset_seconds = 0;
  if (zone_size == 6) {
    const char sign = at[zone_at];
    const unsigned offset_hours = fixed_digits(at + zone_at + 1, 2, bad);
    const unsigned offset_minutes = fixed_digits(at + zone_at + 4, 2, bad);
    if ((sign != '+' && sign != '-') || at[zone_at + 3] != ':' || bad || offset_hours > 23 ||
        offset_minutes > 59) [[unlikely]] {
      return std::nullopt;
    }
    offset_seconds =
        std::int64_t{offset_hours * 3600 + offset_minutes * 60} * (sign == '-' ? -1 : 1);
  }

  // A leap second (:60) is folded into the following second.
  const std::int64_t seconds = days_from_four_digit_civil(year, month, day) * 86400 + hour * 3600 +
                               minute * 60 + second - offset_seconds;
  // The offset or a leap second can carry the time out of the four-digit years it is written in.
  constexpr std::int64_t earliest = days_from_civil(0, 1, 1) * 86400;
  constexpr std::int64_t end = days_from_civil(10000, 1, 1) * 86400;
  if (seconds < earliest || seconds >= end) [[unlikely]] {
    return std::nullopt;
  }
  return Timestamp{seconds, nanos};
}

Timestamp current_time() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
  return Timestamp{nanos / 1'000'000'000, static_cast<std::uint32_t>(nanos % 1'000'000'000)};
}

}  // namespace vesper
