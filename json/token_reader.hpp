#pragma once
// The fast reading path: typed values read straight off simdjson's structural index of a document,
// without building a document tree first.
//
// simdjson's first stage lists where every token of the text starts (each bracket, brace, colon
// and comma, each string's opening quote, the first byte of every other value) and checks on the
// way that the text is valid UTF-8, that every string is closed and that none holds a raw control
// character. TokenReader walks that list; everything else (the grammar, the atoms, the numbers,
// the escapes, the nesting) it checks itself, and it never reads a token past the place where the
// next one starts, so nothing after the text (the next frame in a receive buffer, say) can change
// what it reads.
//
// It only ever says "this document is well formed and reads as this value" or "no": every codec's
// read_fast returns false at the first thing it does not accept, and the caller then reads the
// document again on the strict tree path, which decides and explains every failure. So the fast
// path never needs its own error texts; what it must never do is accept a document that the tree
// path rejects. Hence every value it meets is either read by a typed reader (which checks the
// value's syntax) or walked by skip_checked, and it stops descending past max_nesting itself.
// Where a rule would be long to get exactly right (a number the tree may read as a double, say),
// the fast path declines and leaves the verdict to the tree.

#include <simdjson.h>

#include <algorithm>
#include <array>
#include <bit>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string_view>
#include <type_traits>

namespace vesper::json {

// Deepest nesting of arrays and objects a document may have; the outermost value is level 1.
inline constexpr std::size_t max_nesting = 127;

// Where a value sits: the level it has if it is an array or an object, and the end of the text
// of its document, from which an array there bounds how many elements it can still hold. Inside
// the elements of an array, which are read one after another, the end is left out: an array
// there reserving for the whole rest of the document would do so once per element.
struct Level {
  std::size_t depth = 1;
  const char* end = nullptr;

  // Whether an array or an object here would be nested too deeply.
  bool too_deep() const { return depth > max_nesting; }
  // The place of a member of an object here, or of a variant's payload.
  Level inside() const { return {depth + 1, end}; }
  // The place of an element of an array here.
  Level inside_array() const { return {depth + 1, nullptr}; }
};

// JSON's four blanks.
constexpr bool is_blank(char c) {
  return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

class TokenReader {
 public:
  using StringUnescaper = simdjson::internal::dom_parser_implementation;

  // `tokens` holds the offsets in `text` of the document's `count` tokens, followed by the text's
  // length; `strings` has room for the text's length and simdjson::SIMDJSON_PADDING more bytes,
  // where `unescaper` writes strings that hold escapes. The text is followed by
  // simdjson::SIMDJSON_PADDING readable bytes, which the unescaper may read.
  TokenReader(const char* text, const std::uint32_t* tokens, std::size_t count, char* strings,
              const StringUnescaper& unescaper)
      : text_(text), at_(tokens), end_(tokens + count), strings_(strings), unescaper_(unescaper) {}

  TokenReader(const TokenReader&) = delete;
  TokenReader& operator=(const TokenReader&) = delete;

  // Whether every token has been read.
  bool at_end() const { return at_ == end_; }
  // The first byte of the current token, or 0 past the last one.
  char peek() const { return at_ != end_ ? text_[*at_] : '\0'; }
  // Where the current token starts (the text's end past the last one).
  const char* here() const { return text_ + *at_; }
  // Consumes the current token when it starts with `c`.
  bool take(char c) {
    if (peek() != c) return false;
    ++at_;
    return true;
  }
  // After an element or a member: consumes a comma (true, `more`) or `close` (true, not `more`);
  // false for anything else.
  bool next_item(char close, bool& more) {
    const char c = peek();
    more = c == ',';
    if (!more && c != close) return false;
    ++at_;
    return true;
  }

  bool read_bool(bool& out);
  // Consumes the current token when it is null; `null` says whether it was.
  bool take_null(bool& null);
  // A JSON integer of T: no sign for an unsigned T, no fraction, no exponent.
  template <std::integral T>
  bool read_integer(T& out);
  // Reads a string value as text: a view of the document's own bytes when the string holds no
  // escape, and the unescaped text otherwise. The view lives as long as the document's buffers.
  bool read_text(std::string_view& out);
  // Whether the current token is a key written exactly `Quoted::value`: a name that needs no
  // escapes and its closing quote; consumes nothing. The compare is of whole words, with the
  // expected ones made at compile time. It may read past a shorter key, but never past the
  // padding after the text.
  template <class Quoted>
  [[gnu::always_inline]] bool key_is() const {
    static_assert(std::endian::native == std::endian::little);
    constexpr std::string_view quoted = Quoted::value;
    static_assert(!quoted.empty() && quoted.size() + 8 < simdjson::SIMDJSON_PADDING);
    constexpr std::size_t words = (quoted.size() + 7) / 8;
    constexpr auto expected = [&] {
      std::array<std::uint64_t, words> out{};
      for (std::size_t i = 0; i < quoted.size(); ++i) {
        out[i / 8] |= std::uint64_t{static_cast<unsigned char>(quoted[i])} << (8 * (i % 8));
      }
      return out;
    }();
    const char* const key = text_ + *at_ + 1;
    std::uint64_t differs = 0;
    for (std::size_t i = 0; i < words; ++i) {
      const std::size_t bytes = std::min<std::size_t>(8, quoted.size() - 8 * i);
      const std::uint64_t mask =
          bytes == 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * bytes)) - 1;
      std::uint64_t word;
      std::memcpy(&word, key + 8 * i, sizeof word);
      differs |= (word ^ expected[i]) & mask;
    }
    return differs == 0;
  }
  // Consumes a key already matched with key_is, and its colon.
  bool take_matched_key() {
    at_ += 1;
    return take(':');
  }
  // Reads the current token as a key, escapes and all, and consumes its colon.
  bool read_key(std::string_view& out) { return peek() == '"' && read_text(out) && take(':'); }

  // Checks that the value here is well-formed JSON nested at most max_nesting levels, where
  // `depth` is the level it has if it is an array or an object, and consumes it. Unknown members
  // go through here: skipped, but never unchecked.
  bool skip_checked(std::size_t depth);

 private:
  // Where the token after the current one starts: the end of the current one's text, blanks
  // after it included.
  const char* token_end() const { return text_ + at_[1]; }
  // Whether the bytes from `at` end the current token: its end, or a blank before it.
  bool ends_token(const char* at) const { return at == token_end() || is_blank(*at); }
  bool read_atom(std::string_view atom);
  bool skip_number();

  const char* text_;
  const std::uint32_t* at_;
  const std::uint32_t* end_;
  char* strings_;
  const StringUnescaper& unescaper_;
};

inline bool TokenReader::read_atom(std::string_view atom) {
  const char* const start = here();
  if (static_cast<std::size_t>(token_end() - start) < atom.size() ||
      std::memcmp(start, atom.data(), atom.size()) != 0 || !ends_token(start + atom.size())) {
    return false;
  }
  ++at_;
  return true;
}

inline bool TokenReader::read_bool(bool& out) {
  switch (peek()) {
    case 't':
      out = true;
      return read_atom("true");
    case 'f':
      out = false;
      return read_atom("false");
    default:
      return false;
  }
}

inline bool TokenReader::take_null(bool& null) {
  null = peek() == 'n';
  return !null || read_atom("null");
}

template <std::integral T>
bool TokenReader::read_integer(T& out) {
  if (at_ == end_) return false;
  const char* at = here();
  const char* const end = token_end();
  const bool negative = *at == '-';
  if constexpr (std::is_unsigned_v<T>) {
    if (negative) return false;
  }
  at += negative;
  const char* const digits = at;
  std::uint64_t value = 0;
  while (at != end && static_cast<unsigned char>(*at - '0') < 10) {
    value = value * 10 + static_cast<unsigned char>(*at - '0');
    ++at;
  }
  const auto count = static_cast<std::size_t>(at - digits);
  // Nineteen digits never overflow 64 bits; longer numbers, leading zeros and minus zero are
  // left to the tree, as are fractions and exponents (which stop the digits here).
  if (count == 0 || count > 19 || (*digits == '0' && (count > 1 || negative)) || !ends_token(at)) {
    return false;
  }
  if constexpr (std::is_signed_v<T>) {
    if (negative) {
      constexpr auto most = static_cast<std::uint64_t>(std::numeric_limits<T>::max()) + 1;
      if (value > most) return false;
      out = static_cast<T>(-static_cast<std::int64_t>(value - 1) - 1);
      ++at_;
      return true;
    }
  }
  if (value > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return false;
  out = static_cast<T>(value);
  ++at_;
  return true;
}

inline bool TokenReader::read_text(std::string_view& out) {
  if (peek() != '"') return false;
  const char* const start = here() + 1;
  // Only blanks separate a string's closing quote from the next token.
  const char* end = token_end();
  while (is_blank(end[-1])) {
    --end;
  }
  if (end <= start || end[-1] != '"') return false;
  --end;
  const auto size = static_cast<std::size_t>(end - start);
  if (std::memchr(start, '\\', size) == nullptr) {
    out = std::string_view(start, size);
  } else {
    auto* const into = reinterpret_cast<std::uint8_t*>(strings_);
    auto* const after = unescaper_.parse_string(reinterpret_cast<const std::uint8_t*>(start), into);
    if (after == nullptr) return false;
    out = std::string_view(strings_, static_cast<std::size_t>(after - into));
    strings_ += out.size();
  }
  ++at_;
  return true;
}

}  // namespace vesper::json
