#pragma once
// The text form in which the program under test hands each frame's widgets to the end-to-end
// test: a line per widget with its fields separated by tabs, then a line "end". Tabs, line breaks
// and backslashes inside texts are escaped, so a message of several lines stays on one line.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/ui/record.hpp"

namespace vesper::e2e {

// The kind's name in the text form, such as "text_field".
std::string_view kind_name(ui::WidgetKind kind);

std::string encode_frame(const ui::FrameRecord& frame);

// Rebuilds frames from text that arrives in pieces of any size.
class FrameLineReader {
 public:
  // Adds text; returns the frames it completed, oldest first.
  std::vector<ui::FrameRecord> feed(std::string_view text);
  // The first line that could not be read, if any; nothing after it is read.
  const std::optional<std::string>& bad_line() const { return bad_line_; }

 private:
  std::string pending_;  // text after the last complete line
  ui::FrameRecord frame_;
  std::optional<std::string> bad_line_;
};

}  // namespace vesper::e2e
