#pragma once
// A UTC point in time as messages carry it, with its RFC 3339 text form: written with no fraction
// for whole seconds and otherwise 3, 6 or 9 digits; read from any RFC 3339 date-time.

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "json/codec.hpp"

namespace vesper {

struct Timestamp {
  std::int64_t seconds = 0;  // since 1970-01-01T00:00:00Z
  std::uint32_t nanos = 0;   // 0 to 999 999 999

  auto operator<=>(const Timestamp&) const = default;
};

std::string format_rfc3339(Timestamp time);
std::optional<Timestamp> parse_rfc3339(std::string_view text);
Timestamp current_time();

// Calendar fields of a UTC time, for display.
struct CivilTime {
  std::int64_t year;
  unsigned month, day, hour, minute, second;
};
CivilTime to_civil(Timestamp time);

}  // namespace vesper

namespace vesper::json {

template <>
struct Codec<Timestamp> {
  static void write(Writer& writer, Timestamp value) { writer.string(format_rfc3339(value)); }
  static Status read(Element element, Timestamp& out) {
    if (element.type() != ElementType::STRING) {
      return Status::failure("expected a date-time string");
    }
    const auto parsed = parse_rfc3339(element.get_string().value_unsafe());
    if (!parsed) return Status::failure("expected an RFC 3339 date-time");
    out = *parsed;
    return {};
  }
  static bool read_fast(TokenReader& in, Timestamp& out, Level) {
    std::string_view text;
    if (!in.read_text(text)) return false;
    const auto parsed = parse_rfc3339(text);
    if (parsed) out = *parsed;
    return parsed.has_value();
  }
  // "YYYY-MM-DDTHH:MM:SSZ" in its quotes
  static constexpr std::size_t shortest_text() { return 22; }
};

}  // namespace vesper::json
