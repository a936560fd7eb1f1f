#pragma once
// A message's line as the message view draws it: its head (the time, " - ", the author, ": ") in a
// style no text can take, then the text beside it, each of its lines starting where the text does.
//
// The label stays what it is ("2027-01-03 22:12:25 - @bob: hello": the record and Copy line keep
// it); only its drawing is ours. Each part reads apart from the others: the time left to right,
// the author as a name (its direction controls and invisible format characters drawn as marks and
// obeyed never, draw_name), the text in its own direction, each of its lines by itself. Nothing in
// an author or a text can move a character of another part, and a text's later lines, indented to
// where the text starts, never look like a head. A text holding an override (U+202D, U+202E) gets a
// sign at the right end of its first row whose hover text names each.

#include <cstddef>
#include <string_view>

#include "src/ui/context.hpp"

namespace vesper::ui {

// How a line stands out: its author's colour (picked by the user id, or the accent for the user's
// own), a band behind the user's own lines, a band and a bar at the left edge behind a line that
// names them, and a band that fades over a moment behind a line the view was asked to show.
struct MessageLook {
  std::string_view author_id;  // the user id the author's colour is picked by
  bool own = false;
  bool names_user = false;
  float marked = 0;  // 0 to 1: how much of the moment is left
};

// The head of a line, as the message view writes it: "2027-01-03 22:12:25 - @bob: " or
// "18:04:09 - @bob: ", or a time alone where the author's earlier message is just above
// ("18:05:10   ").
struct HeadParts {
  std::string_view time;
  std::string_view author;  // empty for a time alone
};
HeadParts split_head(std::string_view head);

// How many rows the text of a line with this head takes at the view's `width`: at least one.
int message_row_count(std::string_view head, std::string_view text, float width);

// The line `head` + `text` (in `line`: the text starts at `text_starts`) as an item at the cursor,
// `width` wide and `rows` text rows high (message_row_count's, for the same line and width).
void message_label(Context& ctx, std::string_view line, std::size_t text_starts, float width,
                   int rows, const MessageLook& look);

// The same for a text too long to copy or wrap in every frame: its lines are laid out once under
// `name` and kept while it is drawn in every frame, and only its lines in view are read.
void long_message_label(Context& ctx, std::string_view name, std::string_view head,
                        std::string_view text, float width, const MessageLook& look);

}  // namespace vesper::ui
