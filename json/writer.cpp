/*
 * Appends JSON scalars to the caller's string, numbers through a stack buffer and text in runs, so
 * that stretches needing no escape are copied whole.
 */
#include "json/writer.hpp"

#include <charconv>

namespace vesper::json {

void Writer::integer(std::int64_t value) {
  // The longest value, -9223372036854775808, takes 20 characters, so to_chars cannot run out of
  // room and `ec` needs no check.
  char digits[24];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
  out_->append(digits, end);
}

void Writer::unsigned_integer(std::uint64_t value) {
  char digits[24];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
  out_->append(digits, end);
}

void Writer::string(std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  out_->push_back('"');
  std::size_t run_start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Unsigned, so that bytes from 0x80 up, as in UTF-8 text, compare above 0x20 and stay in the
    // run.
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out_->append(text.data() + run_start, i - run_start);
    run_start = i + 1;
    switch (c) {
      case '"':
        out_->append("\\\"");
        break;
      case '\\':
        out_->append("\\\\");
        break;
      case '\b':
        out_->append("\\b");
        break;
      case '\f':
        out_->append("\\f");
        break;
      case '\n':
        out_->append("\\n");
        break;
      case '\r':
        out_->append("\\r");
        break;
      case '\t':
        out_->append("\\t");
        break;
      default: {
        const char escaped[] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 0xF]};
        out_->append(escaped, sizeof escaped);
      }
    }
  }
  out_->append(text.data() + run_start, text.size() - run_start);
  out_->push_back('"');
}

}  // namespace vesper::json
