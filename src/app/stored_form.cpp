/*
 * Turns the saved login into one compact text and reads such a text back. Writing appends the
 * members to a single string, escaping what would end the quotes or would not print. Reading moves
 * one cursor, at_, forward over a borrowed view: each step consumes what it recognises or fails,
 * and one failure discards the whole login, so a caller never gets a half-read one. Members with
 * other names are walked by the same cursor under a nesting limit, so their brackets and quotes
 * must still match up.
 */
#include "src/app/stored_form.hpp"

#include <fmt/format.h>
#include <utf8proc.h>

#include <set>

#include "src/app/unprintable.hpp"

namespace vesper::app {
namespace {

// Goes through the text by whole code points, so a multi-byte character is either copied complete
// or escaped complete, never split.
void write_quoted(std::string& out, std::string_view text) {
  const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  const auto size = static_cast<utf8proc_ssize_t>(text.size());
  out += '"';
  for (utf8proc_ssize_t at = 0; at < size;) {
    utf8proc_int32_t code_point = 0;
    // The remaining size is passed so that a sequence cut off at the end gives a negative length
    // instead of a read past the text. As at is below size here, a valid length is at least 1 and
    // the loop moves on.
    auto length = utf8proc_iterate(bytes + at, size - at, &code_point);
    if (length < 0) {
      // A stray byte cannot be written as a character; keep it so the token survives as it is.
      out += text[static_cast<std::size_t>(at)];
      ++at;
      continue;
    }
    switch (code_point) {
      case '"':
        out += "\\\"";
        break;
      case '\'':
        out += "\\'";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        if (is_unprintable(static_cast<char32_t>(code_point), false)) {
          fmt::format_to(std::back_inserter(out), "\\u{{{:x}}}", code_point);
        } else {
          out.append(text.substr(static_cast<std::size_t>(at), static_cast<std::size_t>(length)));
        }
    }
    at += length;
  }
  out += '"';
}

// Absent and empty stay distinct: no value gives name:None, an empty string gives name:Some("").
void write_member(std::string& out, std::string_view name,
                  const std::optional<std::string>& value) {
  out += name;
  out += ':';
  if (!value) {
    out += "None";
    return;
  }
  out += "Some(";
  write_quoted(out, *value);
  out += ')';
}

bool is_identifier_start(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
bool is_identifier_part(char c) {
  return is_identifier_start(c) || (c >= '0' && c <= '9');
}
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// A recursive-descent reader over the text; every method returns false as soon as the text stops
// fitting, and the caller gives up on the whole value.
class Reader {
 public:
  // Keeps a view, not a copy, so the text must outlive the reader.
  explicit Reader(std::string_view text) : text_(text) {}

  std::optional<StoredLogin> read() {
    StoredLogin login;
    if (!skip_blank()) return std::nullopt;
    if (peek() != '(') {
      std::string_view type_name;
      if (!identifier(type_name) || type_name != "VesperApp" || !skip_blank()) return std::nullopt;
    }
    if (!take('(')) return std::nullopt;
    // Holds the names of unknown members too, so a repeated unknown name is refused just like a
    // repeated saved_token.
    std::set<std::string, std::less<>> seen;
    for (;;) {
      if (!skip_blank()) return std::nullopt;
      // This check lets "()" and a trailing comma through; the one after the value ends a list
      // without such a comma. "(,)" fails, since a comma starts no identifier.
      if (take(')')) break;
      std::string_view name;
      if (!identifier(name) || !seen.emplace(name).second) return std::nullopt;
      if (!skip_blank() || !take(':') || !skip_blank()) return std::nullopt;
      std::optional<std::string>* slot = name == "saved_username"       ? &login.saved_username
                                         : name == "saved_token"        ? &login.saved_token
                                         : name == "saved_auth_address" ? &login.saved_auth_address
                                                                        : nullptr;
      // A known member must be None or Some("..."); a null slot marks an unknown one, whose value
      // may take any shape skip_value accepts.
      if (slot ? !optional_text(*slot) : !skip_value(0)) return std::nullopt;
      if (!skip_blank()) return std::nullopt;
      if (take(')')) break;
      if (!take(',')) return std::nullopt;
    }
    // Blanks and comments may follow the closing parenthesis; anything else makes the whole text
    // unreadable.
    if (!skip_blank() || at_ != text_.size()) return std::nullopt;
    return login;
  }

 private:
  // Bounds the recursion between skip_value and skip_group, so deeply nested input fails instead
  // of exhausting the stack.
  static constexpr int max_depth = 128;

  // Past the end this gives '\0', which a real zero byte in the text gives too; loops that accept
  // arbitrary bytes must therefore ask at_end.
  char peek(std::size_t ahead = 0) const {
    return at_ + ahead < text_.size() ? text_[at_ + ahead] : '\0';
  }
  bool at_end() const { return at_ >= text_.size(); }
  bool take(char c) {
    if (at_end() || text_[at_] != c) return false;
    ++at_;
    return true;
  }

  // Whitespace and comments; false for a block comment left open.
  bool skip_blank() {
    // Goes round again after each comment, since more blanks or another comment may follow it.
    for (;;) {
      while (!at_end() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r')) {
        ++at_;
      }
      // at_ never exceeds the size, so substr does not throw; near the end it returns a shorter
      // piece that simply does not match.
      if (text_.substr(at_, 2) == "//") {
        const auto end = text_.find('\n', at_);
        at_ = end == std::string_view::npos ? text_.size() : end + 1;
      } else if (text_.substr(at_, 2) == "/*") {
        // Block comments nest.
        at_ += 2;
        int depth = 1;
        while (depth > 0) {
          if (at_end()) return false;
          if (text_.substr(at_, 2) == "/*") {
            ++depth;
            at_ += 2;
          } else if (text_.substr(at_, 2) == "*/") {
            --depth;
            at_ += 2;
          } else {
            ++at_;
          }
        }
      } else {
        return true;
      }
    }
  }

  bool identifier(std::string_view& out) {
    if (!is_identifier_start(peek())) return false;
    const auto start = at_;
    // Stops at the end of the text by itself, because the '\0' from peek is no identifier part.
    while (is_identifier_part(peek()))
      ++at_;
    out = text_.substr(start, at_ - start);
    return true;
  }

  // None, or Some("text").
  bool optional_text(std::optional<std::string>& out) {
    std::string_view word;
    if (!identifier(word)) return false;
    if (word == "None") {
      out.reset();
      return true;
    }
    if (word != "Some" || !skip_blank() || !take('(') || !skip_blank()) return false;
    // Built aside and moved out only after the closing parenthesis, so a failed read leaves the
    // slot untouched.
    std::string value;
    if (!quoted('"', value) || !skip_blank() || !take(')')) return false;
    out = std::move(value);
    return true;
  }

  // A text between `quote` characters with the escapes the writer uses.
  bool quoted(char quote, std::string& out) {
    if (!take(quote)) return false;
    for (;;) {
      if (at_end()) return false;
      // Works byte by byte without decoding. That is enough for UTF-8, where the bytes of a
      // multi-byte character never equal a quote or a backslash, and it brings back stray bytes
      // the writer kept.
      const char c = text_[at_++];
      if (c == quote) return true;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (at_end()) return false;
      switch (text_[at_++]) {
        case '"':
          out += '"';
          break;
        case '\'':
          out += '\'';
          break;
        case '\\':
          out += '\\';
          break;
        case 't':
          out += '\t';
          break;
        case 'r':
          out += '\r';
          break;
        case 'n':
          out += '\n';
          break;
        case '0':
          out += '\0';
          break;
        case 'u':
          if (!unicode_escape(out)) return false;
          break;
        default:
          return false;
      }
    }
  }

  // The part after \u: {hex digits} naming a Unicode scalar value.
  bool unicode_escape(std::string& out) {
    if (!take('{')) return false;
    std::uint32_t code_point = 0;
    int digits = 0;
    // If the text ends before the brace, peek gives '\0', which is no hex digit, and the escape
    // fails.
    while (!take('}')) {
      const char c = peek();
      int value;
      if (is_digit(c)) {
        value = c - '0';
      } else if (c >= 'a' && c <= 'f') {
        value = c - 'a' + 10;
      } else if (c >= 'A' && c <= 'F') {
        value = c - 'A' + 10;
      } else {
        return false;
      }
      // Six digits reach the highest code point, 10ffff, and keep the sum far from overflowing.
      // Leading zeros count towards the six.
      if (++digits > 6) return false;
      code_point = code_point * 16 + static_cast<std::uint32_t>(value);
      ++at_;
    }
    if (digits == 0 || !utf8proc_codepoint_valid(static_cast<utf8proc_int32_t>(code_point))) {
      return false;
    }
    utf8proc_uint8_t encoded[4];
    const auto length = utf8proc_encode_char(static_cast<utf8proc_int32_t>(code_point), encoded);
    out.append(reinterpret_cast<const char*>(encoded), static_cast<std::size_t>(length));
    return true;
  }

  // Any value of a member this program does not know: texts, characters, numbers, identifiers
  // (None, true, Some(...), a struct name followed by its members), and nested (), [] and {}.
  bool skip_value(int depth) {
    // The first character decides the kind of value. For a member value [[1]] the outer list is at
    // depth 0, the inner one at 1 and the number at 2.
    if (depth > max_depth) return false;
    const char c = peek();
    if (c == '"' || c == '\'') {
      std::string ignored;
      // Going through quoted keeps a bracket or comma inside the text from being taken for
      // structure; its result is dropped.
      return quoted(c, ignored);
    }
    if (c == '(') return skip_group(')', depth);
    if (c == '[') return skip_group(']', depth);
    if (c == '{') return skip_group('}', depth);
    if (is_digit(c) || c == '-' || c == '+' || c == '.') return number();
    std::string_view word;
    if (!identifier(word) || !skip_blank()) return false;
    if (peek() == '(') return skip_group(')', depth);
    if (peek() == '{') return skip_group('}', depth);
    return true;
  }

  // An opening bracket, entries separated by commas (each a value, or a key, ":" and a value),
  // an optional trailing comma and the closing bracket.
  bool skip_group(char closer, int depth) {
    // Steps over the opening bracket, which skip_value has already seen at the cursor.
    ++at_;
    for (;;) {
      if (!skip_blank()) return false;
      if (take(closer)) return true;
      if (!skip_value(depth + 1) || !skip_blank()) return false;
      // The key has just been read as an ordinary value; the colon shows that it was one. This
      // holds for all three kinds of bracket.
      if (take(':')) {
        if (!skip_blank() || !skip_value(depth + 1) || !skip_blank()) return false;
      }
      if (take(closer)) return true;
      if (!take(',')) return false;
    }
  }

  // Finds where the number ends rather than checking it: after a valid start, "1.2.3" passes too,
  // as the value is thrown away.
  bool number() {
    if (peek() == '-' || peek() == '+') ++at_;
    if (!is_digit(peek()) && !(peek() == '.' && is_digit(peek(1)))) return false;
    // In hexadecimal an e is a digit, so the plus in 0x1e+5 ends the number, while the minus in
    // 1e-5 belongs to it.
    const bool hexadecimal = text_.substr(at_, 2) == "0x" || text_.substr(at_, 2) == "0X";
    char before = '\0';
    while (!at_end()) {
      const char c = peek();
      const bool exponent_sign =
          (c == '+' || c == '-') && !hexadecimal && (before == 'e' || before == 'E');
      if (!is_identifier_part(c) && c != '.' && !exponent_sign) break;
      before = c;
      ++at_;
    }
    return true;
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

}  // namespace

// The members have a fixed order, so equal logins give equal texts.
std::string write_stored_form(const StoredLogin& login) {
  std::string out = "(";
  write_member(out, "saved_username", login.saved_username);
  out += ',';
  write_member(out, "saved_token", login.saved_token);
  out += ',';
  write_member(out, "saved_auth_address", login.saved_auth_address);
  out += ')';
  return out;
}

// The login owns its strings, so it stays valid after the text is gone.
std::optional<StoredLogin> read_stored_form(std::string_view text) {
  return Reader(text).read();
}

}  // namespace vesper::app
