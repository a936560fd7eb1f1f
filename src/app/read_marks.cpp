/*
 * Turns a list of read marks into one text and back, and forms the store key that text is kept
 * under. Writing escapes the domain and the room id, so tabs and line feeds in the result are
 * separators only. Reading relies on that: it checks the header, cuts the text at line feeds and
 * each line at tabs, and only then undoes the escapes. One bad line refuses the whole text, so a
 * caller never gets part of a list.
 */
#include "src/app/read_marks.hpp"

#include <charconv>

namespace vesper::app {
namespace {

// The line feed is part of the prefix, so a longer word that merely begins the same way does not
// match in is_read_marks_key.
constexpr std::string_view key_prefix = "read_marks\n";
constexpr std::string_view header = "version=1";

void append_escaped(std::string& out, std::string_view text) {
  for (const char c : text) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += c;
    }
  }
}

std::optional<std::string> unescaped(std::string_view text) {
  std::string out;
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (text[at] != '\\') {
      out += text[at];
      continue;
    }
    // A backslash as the last character has nothing to escape, so the text is refused before the
    // switch would read past its end.
    if (++at == text.size()) return std::nullopt;
    switch (text[at]) {
      case '\\':
        out += '\\';
        break;
      case 't':
        out += '\t';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      default:
        return std::nullopt;
    }
  }
  return out;
}

template <class Number>
std::optional<Number> number(std::string_view text) {
  Number value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first character that does not fit, so "12x" parses as 12 with the end
  // short of the text; comparing the end refuses it. A port of 65536 fails as out of range.
  if (text.empty() || error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<ReadMark> read_line(std::string_view line) {
  std::string_view fields[4];
  for (std::size_t field = 0; field < 4; ++field) {
    const auto tab = line.find('\t');
    // The first three fields must end in a tab and the fourth must not. "7\t80\ta\tb" gives 7, 80,
    // a and b; a line with two tabs fails at the third field, one with four at the last.
    if ((tab == std::string_view::npos) != (field == 3)) return std::nullopt;
    fields[field] = line.substr(0, tab);
    line.remove_prefix(tab == std::string_view::npos ? line.size() : tab + 1);
  }
  const auto id = number<std::int64_t>(fields[0]);
  const auto port = number<std::uint16_t>(fields[1]);
  auto domain = unescaped(fields[2]);
  auto roomid = unescaped(fields[3]);
  if (!id || !port || !domain || !roomid) return std::nullopt;
  return ReadMark{{std::move(*domain), *port}, std::move(*roomid), *id};
}

}  // namespace

std::string read_marks_key(std::string_view auth_address, std::string_view username) {
  std::string key(key_prefix);
  key.append(auth_address).append("\n").append(username);
  return key;
}

bool is_read_marks_key(std::string_view key) {
  return key.starts_with(key_prefix);
}

std::string write_read_marks(const std::vector<ReadMark>& marks) {
  std::string text(header);
  text += '\n';
  for (const auto& mark : marks) {
    text += std::to_string(mark.read_up_to);
    text += '\t';
    text += std::to_string(mark.server.port);
    text += '\t';
    append_escaped(text, mark.server.domain);
    text += '\t';
    append_escaped(text, mark.roomid);
    text += '\n';
  }
  return text;
}

std::optional<std::vector<ReadMark>> read_read_marks(std::string_view text) {
  const auto first = text.find('\n');
  // Without a line feed, substr takes the whole text, so a bare header is accepted and gives an
  // empty list, as a header with its line feed does.
  if (text.substr(0, first) != header) return std::nullopt;
  text.remove_prefix(first == std::string_view::npos ? text.size() : first + 1);
  std::vector<ReadMark> marks;
  while (!text.empty()) {
    const auto end = text.find('\n');
    if (end == std::string_view::npos) return std::nullopt;  // every line ends
    auto mark = read_line(text.substr(0, end));
    if (!mark) return std::nullopt;
    marks.push_back(std::move(*mark));
    text.remove_prefix(end + 1);
  }
  return marks;
}

}  // namespace vesper::app
