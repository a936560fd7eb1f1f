/*
 * Turns frames into tab-separated lines and back. encode_frame writes the lines;
 * FrameLineReader::feed gathers text until it holds whole lines, gives widget lines to read_widget
 * and hands out a frame at each closing line. Drawn rows are nested: they are joined by line
 * breaks and then escaped as one field, so reading has to unescape that field before splitting it
 * into rows. encode_frame and read_widget must agree on the order and number of fields.
 */
#include "record_lines.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>

namespace vesper::e2e {
namespace {

using ui::WidgetKind;

// Searched both ways, by kind_name and kind_named. A kind without an entry is written as
// "unknown", which no entry matches, so the reader would stop at that line.
constexpr std::array<std::pair<WidgetKind, std::string_view>, 10> kind_names{{
    {WidgetKind::window, "window"},
    {WidgetKind::button, "button"},
    {WidgetKind::selectable, "selectable"},
    {WidgetKind::label, "label"},
    {WidgetKind::heading, "heading"},
    {WidgetKind::separator, "separator"},
    {WidgetKind::text_field, "text_field"},
    {WidgetKind::checkbox, "checkbox"},
    {WidgetKind::radio_button, "radio_button"},
    {WidgetKind::mark, "mark"},
}};

constexpr std::string_view end_line = "end";
// Kind, label, window, four rectangle numbers, selected, text and drawn rows. An empty last field
// still counts, because the tab before it is written.
constexpr std::size_t field_count = 10;

std::optional<WidgetKind> kind_named(std::string_view name) {
  for (const auto& [kind, known] : kind_names) {
    if (known == name) return kind;
  }
  return std::nullopt;
}

// The characters that cannot stand for themselves in a line, each written as a backslash and
// the letter beside it.
constexpr std::array<std::pair<char, char>, 3> escapes{{{'\\', '\\'}, {'\t', 't'}, {'\n', 'n'}}};

// Escaping the backslash itself keeps two cases apart: a tab becomes \t, while a backslash
// followed by the letter t becomes \\t.
void append_escaped(std::string& out, std::string_view text) {
  for (const char c : text) {
    const auto escape = std::find_if(escapes.begin(), escapes.end(),
                                     [c](const auto& pair) { return pair.first == c; });
    if (escape == escapes.end()) {
      out += c;
    } else {
      out += '\\';
      out += escape->second;
    }
  }
}

// Undoes append_escaped. A backslash at the very end, or before a letter not in the table as in
// a\qb, makes the whole text unreadable.
std::optional<std::string> unescaped(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out += text[i];
      continue;
    }
    if (++i == text.size()) return std::nullopt;
    const char letter = text[i];
    const auto escape = std::find_if(escapes.begin(), escapes.end(),
                                     [letter](const auto& pair) { return pair.second == letter; });
    if (escape == escapes.end()) return std::nullopt;
    out += escape->first;
  }
  return out;
}

// The number must fill the whole text: 12x parses as 12 but stops short of the end, so it fails,
// as does an empty text.
bool read_number(std::string_view text, float& out) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
  return !text.empty() && error == std::errc{} && end == text.data() + text.size();
}

// The rows as drawn, one per line, each its x, a blank and its text.
std::string rows_text(const std::vector<ui::DrawnRow>& rows) {
  std::string out;
  for (const auto& row : rows) {
    if (!out.empty()) out += '\n';
    fmt::format_to(std::back_inserter(out), "{} {}", row.x, row.text);
  }
  return out;
}

bool read_rows(std::string_view text, std::vector<ui::DrawnRow>& rows) {
  // No rows and one row without text stay distinct: the first is an empty field, the second still
  // has its x and blank, as in "560.5 ".
  if (text.empty()) return true;
  for (;;) {
    const std::size_t end = text.find('\n');
    const std::string_view row = text.substr(0, end);
    // Only the first blank separates, so the row's text may hold blanks of its own.
    const std::size_t blank = row.find(' ');
    ui::DrawnRow read;
    if (blank == std::string_view::npos || !read_number(row.substr(0, blank), read.x)) {
      return false;
    }
    read.text = std::string(row.substr(blank + 1));
    rows.push_back(std::move(read));
    if (end == std::string_view::npos) return true;
    text.remove_prefix(end + 1);
  }
}

std::optional<ui::WidgetRecord> read_widget(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  for (;;) {
    const std::size_t tab = line.find('\t', start);
    // For the last field tab is npos, which makes the length larger than what remains, and substr
    // cuts it at the end of the line.
    fields.push_back(line.substr(start, tab - start));
    if (tab == std::string_view::npos) break;
    start = tab + 1;
  }
  if (fields.size() != field_count) return std::nullopt;

  ui::WidgetRecord widget;
  const auto kind = kind_named(fields[0]);
  // Unescaping comes after the split: a tab inside a text is still the two characters \t at that
  // point and cannot be taken for a separator.
  auto label = unescaped(fields[1]);
  auto window = unescaped(fields[2]);
  auto text = unescaped(fields[8]);
  if (!kind || !label || !window || !text) return std::nullopt;
  if (!read_number(fields[3], widget.rect.x) || !read_number(fields[4], widget.rect.y) ||
      !read_number(fields[5], widget.rect.width) || !read_number(fields[6], widget.rect.height)) {
    return std::nullopt;
  }
  if (fields[7] != "0" && fields[7] != "1") return std::nullopt;
  auto drawn = unescaped(fields[9]);
  if (!drawn || !read_rows(*drawn, widget.drawn)) return std::nullopt;
  widget.kind = *kind;
  widget.label = std::move(*label);
  widget.window = std::move(*window);
  widget.selected = fields[7] == "1";
  widget.text = std::move(*text);
  return widget;
}

}  // namespace

std::string_view kind_name(WidgetKind kind) {
  for (const auto& [known, name] : kind_names) {
    if (known == kind) return name;
  }
  return "unknown";
}

std::string encode_frame(const ui::FrameRecord& frame) {
  std::string out;
  for (const auto& widget : frame.widgets) {
    out += kind_name(widget.kind);
    out += '\t';
    append_escaped(out, widget.label);
    out += '\t';
    append_escaped(out, widget.window);
    // The plain {} writes the shortest digits that read back as the same float, so 420.5 compares
    // equal after a round trip.
    fmt::format_to(std::back_inserter(out), "\t{}\t{}\t{}\t{}\t{}\t", widget.rect.x, widget.rect.y,
                   widget.rect.width, widget.rect.height, widget.selected ? 1 : 0);
    append_escaped(out, widget.text);
    out += '\t';
    append_escaped(out, rows_text(widget.drawn));
    out += '\n';
  }
  out += end_line;
  // Only a frame that drew replacement glyphs says how many.
  if (frame.replacement_glyphs != 0)
    fmt::format_to(std::back_inserter(out), "\t{}", frame.replacement_glyphs);
  out += '\n';
  return out;
}

std::vector<ui::FrameRecord> FrameLineReader::feed(std::string_view text) {
  std::vector<ui::FrameRecord> completed;
  if (bad_line_) return completed;
  pending_ += text;
  std::size_t start = 0;
  for (;;) {
    const std::size_t newline = pending_.find('\n', start);
    if (newline == std::string::npos) break;
    const std::string_view line(pending_.data() + start, newline - start);
    start = newline + 1;
    // Tested before read_widget, so no kind name may begin with "end".
    if (line.starts_with(end_line)) {
      const std::string_view count = line.substr(end_line.size());
      float replacements = 0;
      // A bare "end" leaves the count at zero; anything more must be a tab and a number, so
      // "end\t3" gives 3.
      if (!count.empty() && (count[0] != '\t' || !read_number(count.substr(1), replacements))) {
        bad_line_ = std::string(line);
        break;
      }
      frame_.replacement_glyphs = static_cast<int>(replacements);
      completed.push_back(std::move(frame_));
      // A moved-from record has unspecified contents, so it is reset before the next frame's
      // widgets are added.
      frame_ = {};
      continue;
    }
    auto widget = read_widget(line);
    if (!widget) {
      bad_line_ = std::string(line);
      break;
    }
    frame_.widgets.push_back(std::move(*widget));
  }
  // Erased once, after the loop, because line is a view into pending_ and must stay valid while it
  // is read. Frames completed before a bad line are still returned.
  pending_.erase(0, start);
  return completed;
}

}  // namespace vesper::e2e
