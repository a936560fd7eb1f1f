#include "json/token_reader.hpp"

namespace vesper::json {

bool TokenReader::skip_checked(std::size_t depth) {
  bool more = true;
  switch (peek()) {
    case '[':
      if (depth > max_nesting) return false;
      ++at_;
      if (take(']')) return true;
      while (more) {
        if (!skip_checked(depth + 1) || !next_item(']', more)) return false;
      }
      return true;
    case '{':
      if (depth > max_nesting) return false;
      ++at_;
      if (take('}')) return true;
      while (more) {
        std::string_view key;
        if (!read_key(key) || !skip_checked(depth + 1) || !next_item('}', more)) return false;
      }
      return true;
    case '"': {
      std::string_view text;
      return read_text(text);
    }
    case 't':
      return read_atom("true");
    case 'f':
      return read_atom("false");
    case 'n':
      return read_atom("null");
    case '-':
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9':
      return skip_number();
    default:
      return false;
  }
}

bool TokenReader::skip_number() {
  const char* at = here();
  const char* const end = token_end();
  const auto at_digit = [&] { return at != end && static_cast<unsigned char>(*at - '0') < 10; };
  at += *at == '-';
  if (!at_digit()) return false;
  std::size_t digits = 0;  // past a leading zero
  if (*at == '0') {
    ++at;
  } else {
    for (; at_digit(); ++at)
      ++digits;
  }
  bool integer = true;
  if (at != end && *at == '.') {
    integer = false;
    ++at;
    if (!at_digit()) return false;
    for (; at_digit(); ++at)
      ++digits;
  }
  std::size_t exponent = 0;
  if (at != end && (*at == 'e' || *at == 'E')) {
    integer = false;
    ++at;
    if (at != end && (*at == '+' || *at == '-')) ++at;
    if (!at_digit()) return false;
    for (std::size_t count = 0; at_digit(); ++at) {
      if (++count > 3) return false;
      exponent = exponent * 10 + static_cast<unsigned char>(*at - '0');
    }
  }
  if (!ends_token(at)) return false;
  // The tree reads every well-formed number it can hold, and refuses one whose value is out of a
  // double's range. These are numbers it surely holds: integers within 64 bits, and at most 19
  // digits with an exponent far from the range's ends. The rest are left to it.
  const bool surely_held = integer ? digits <= 18 : digits <= 19 && exponent <= 280;
  if (!surely_held) return false;
  ++at_;
  return true;
}

}  // namespace vesper::json
