/*
 * Checks that frames survive encoding and decoding however the text is cut, and that the reader
 * stops at a malformed line. The first test sends sample_frame through encode_frame and
 * FrameLineReader and compares the results with expect_same. The second gives each damaged line to
 * a fresh reader, since one that has met a bad line returns no more frames.
 */
#include "record_lines.hpp"

#include <gtest/gtest.h>

namespace vesper::e2e {
namespace {

using ui::WidgetKind;

// The texts hold what the format treats specially: tabs, line breaks, backslashes, and a backslash
// followed by n or t, which must not come back as a line break or a tab. One drawn row has no
// text, and one label is a multi-byte character.
ui::FrameRecord sample_frame() {
  ui::FrameRecord frame;
  frame.widgets = {
      {WidgetKind::window, "Auth Code", "Auth Code", {190, 40, 500, 420.5f}, false, ""},
      {WidgetKind::text_field, "Code: ", "Auth Code", {240.25f, 75, 442, 21}, false, "0042"},
      {WidgetKind::selectable, "general", "room_panel", {204, 62, 192, 17}, true, ""},
      {WidgetKind::button, "✉", "message_panel", {692, 471, 20, 21}, false, "Send a message"},
      {WidgetKind::label,
       "2026-01-02 03:04:05 - @bob: two\nlines,\ta tab and a \\ backslash\\n",
       "message_panel",
       {408, 40, 300, 34},
       false,
       "",
       {{408, "2026-01-02 03:04:05 - @[RLO]bob: two"},
        {560.5f, "lines,\ta tab and a \\ backslash\\n"},
        {560.5f, ""}}},
      {WidgetKind::text_field,
       "Send a message...",
       "message_panel",
       {408, 471, 277, 21},
       false,
       "\\t is not a tab\n"},
  };
  return frame;
}

void expect_same(const ui::FrameRecord& read, const ui::FrameRecord& written) {
  // On a mismatch ASSERT_EQ leaves this function, which keeps the loop from indexing past the
  // shorter list; the calling test goes on.
  ASSERT_EQ(read.widgets.size(), written.widgets.size());
  for (std::size_t i = 0; i < written.widgets.size(); ++i) {
    const auto& a = read.widgets[i];
    const auto& b = written.widgets[i];
    EXPECT_EQ(a.kind, b.kind) << i;
    EXPECT_EQ(a.label, b.label) << i;
    EXPECT_EQ(a.window, b.window) << i;
    EXPECT_EQ(a.rect.x, b.rect.x) << i;
    EXPECT_EQ(a.rect.y, b.rect.y) << i;
    EXPECT_EQ(a.rect.width, b.rect.width) << i;
    EXPECT_EQ(a.rect.height, b.rect.height) << i;
    EXPECT_EQ(a.selected, b.selected) << i;
    EXPECT_EQ(a.text, b.text) << i;
    EXPECT_EQ(a.drawn, b.drawn) << i;
  }
  EXPECT_EQ(read.replacement_glyphs, written.replacement_glyphs);
}

TEST(RecordLines, EachWidgetIsOneLineAndTextsComeBackWhole) {
  const ui::FrameRecord written = sample_frame();
  const std::string text = encode_frame(written);
  // Six widgets and the closing line give seven line breaks; one left unescaped in a text would
  // raise the count.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), written.widgets.size() + 1);
  EXPECT_TRUE(text.ends_with("\nend\n"));

  // However the pipe cuts the text, the same frames come out.
  for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, text.size()}) {
    FrameLineReader reader;
    std::vector<ui::FrameRecord> frames;
    // The second copy shows that the reader starts a new frame empty. Pieces of one byte split
    // even the multi-byte character, while a piece of text.size() completes one frame per call.
    const std::string twice = text + text;
    for (std::size_t at = 0; at < twice.size(); at += piece) {
      for (auto& frame : reader.feed(std::string_view(twice).substr(at, piece)))
        frames.push_back(std::move(frame));
    }
    EXPECT_FALSE(reader.bad_line());
    ASSERT_EQ(frames.size(), 2u) << piece;
    expect_same(frames[0], written);
    expect_same(frames[1], written);
  }

  // The frames above close with a bare "end"; a count of 3 makes that line "end\t3".
  ui::FrameRecord boxed = written;
  boxed.replacement_glyphs = 3;
  FrameLineReader reader;
  const auto frames = reader.feed(encode_frame(boxed));
  ASSERT_EQ(frames.size(), 1u);
  expect_same(frames[0], boxed);
}

// Each line breaks one rule. The one with a field missing has eight tabs and so nine fields
// instead of ten. In the one that ends in a backslash, the split at the tab comes first and leaves
// that backslash as the last character of its field, which unescaped refuses.
TEST(RecordLines, AnUnreadableLineStopsTheReader) {
  for (const std::string line : {
           "slider\tx\tw\t0\t0\t1\t1\t0\t\t",      // unknown kind
           "button\tx\tw\t0\t0\t1\t1\t0\t",        // a field missing
           "button\tx\tw\t0\t0\t1\t1\t2\t\t",      // selected is 0 or 1
           "button\tx\tw\t0\tnear\t1\t1\t0\t\t",   // not a number
           "button\ta\\qb\tw\t0\t0\t1\t1\t0\t\t",  // unknown escape
           "button\tends in \\\tw\t0\t0\t1\t1\t0\t\t",
           "label\tx\tw\t0\t0\t1\t1\t0\t\tleft x",  // a row's x is a number
           "end\tmany",                             // the count of replacement glyphs is a number
       }) {
    FrameLineReader reader;
    // The added "end" would complete a frame if the reader went on, so an empty result shows that
    // it stopped.
    EXPECT_TRUE(reader.feed(line + "\nend\n").empty()) << line;
    EXPECT_EQ(reader.bad_line(), line);
  }
}

}  // namespace
}  // namespace vesper::e2e
