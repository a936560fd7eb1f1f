#pragma once
// Reading the port and code fields' texts: decimal digits only, leading zeros allowed.

#include <charconv>
#include <optional>
#include <string_view>

namespace vesper::ui::gui {

// Nothing for an empty text, any other character, or a value that does not fit.
template <class Unsigned>
std::optional<Unsigned> read_decimal(std::string_view text) {
  if (text.empty()) return std::nullopt;
  Unsigned value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 10);
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace vesper::ui::gui
