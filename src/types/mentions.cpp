#include "src/types/mentions.hpp"

#include "src/types/author_name.hpp"

namespace vesper::types {
namespace {

// Letters, digits and the signs names are made of; any byte of a character beyond ASCII counts as
// a letter.
bool is_name_byte(char c) {
  const auto b = static_cast<unsigned char>(c);
  return b >= 0x80 || (b >= '0' && b <= '9') || ((b | 0x20) >= 'a' && (b | 0x20) <= 'z') ||
         b == '_' || b == '-';
}

bool is_host_byte(char c) {
  return is_name_byte(c) || c == '.';
}

char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c | 0x20) : c;
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Where `name` stands in `text` from `from` on, ASCII case aside; npos when nowhere.
std::size_t find_ignoring_case(std::string_view text, std::string_view name, std::size_t from) {
  if (name.empty() || text.size() < name.size()) return std::string_view::npos;
  const char first = lower(name[0]);
  for (std::size_t at = from; at + name.size() <= text.size(); ++at) {
    if (lower(text[at]) == first && equal_ignoring_case(text.substr(at, name.size()), name)) {
      return at;
    }
  }
  return std::string_view::npos;
}

// The name at `at` (already matched, `length` bytes) stands as a word: nothing of a name before
// it, and after it either nothing of a name or a ":" that does not go on into a host, unless the
// host is the user's own (the whole user id).
bool stands_alone(std::string_view text, std::size_t at, std::size_t length,
                  std::string_view userid) {
  if (at > 0 && is_name_byte(text[at - 1])) return false;
  const std::size_t end = at + length;
  if (end == text.size()) return true;
  const char next = text[end];
  if (next == ':') {
    if (end + 1 == text.size() || !is_host_byte(text[end + 1])) return true;
    const std::string_view id = text.substr(at, userid.size());
    return id == userid &&
           (at + userid.size() == text.size() || !is_host_byte(text[at + userid.size()]));
  }
  return !is_name_byte(next);
}

}  // namespace

bool names_user(std::string_view text, std::string_view userid) {
  const std::string_view name = author_name(userid);
  if (name.empty()) return false;
  for (std::size_t at = find_ignoring_case(text, name, 0); at != std::string_view::npos;
       at = find_ignoring_case(text, name, at + 1)) {
    if (stands_alone(text, at, name.size(), userid)) return true;
  }
  // "alice: ..." or "alice, ..." at the start of one of the text's lines.
  const std::string_view bare = name.front() == '@' ? name.substr(1) : name;
  if (bare.empty()) return false;
  for (std::size_t line = 0; line < text.size();) {
    std::size_t at = line;
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t'))
      ++at;
    const std::size_t end = at + bare.size();
    if (end < text.size() && (text[end] == ':' || text[end] == ',') &&
        equal_ignoring_case(text.substr(at, bare.size()), bare)) {
      return true;
    }
    const std::size_t next = text.find('\n', line);
    if (next == std::string_view::npos) break;
    line = next + 1;
  }
  return false;
}

}  // namespace vesper::types
