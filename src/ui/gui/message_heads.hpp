#pragma once
// How the message view heads each line: by default its UTC date and time and its author; with the
// "Local time" preference its local time under a separator for each local day, and an author named
// once for a run of their messages. Each head follows from the message and the one listed before it
// in its server's part of the list.

#include <cstdint>
#include <string>
#include <string_view>

#include "src/types/held_messages.hpp"
#include "src/ui/gui/local_days.hpp"

namespace vesper::ui::gui {

// What the heads of a layout were made for.
struct LineForm {
  bool local_time = false;
  long utc_offset = 0;  // of the local zone when laid out: a change (a new zone) lays out anew
  bool operator==(const LineForm&) const = default;
};

// The form for this frame, `now` being the local time of the frame.
inline LineForm line_form(bool local_time, const LocalTime& now) {
  return local_time ? LineForm{true, now.utc_offset} : LineForm{};
}

// A message of the same author this long after the one before it, or sooner, continues its run.
inline constexpr std::int64_t run_gap_seconds = 5 * 60;

// Whether the message's head names its author: it starts a day, has nothing before it, or is not
// the same author's within the run's gap after `before`.
bool names_author(const types::MessageView& message, const types::MessageView* before,
                  bool starts_day);

// Replaces `out` with the message's head in `form` and returns its text, as format_message_head
// does. For the local form, `time` is the message's local time and `starts_day` whether it is the
// first of its day in its server's part of the list, below the message `before` (null: the first).
std::string_view format_listed_head(const types::MessageView& message,
                                    const types::MessageView* before, bool starts_day,
                                    const LocalTime& time, LineForm form, std::string& out);

}  // namespace vesper::ui::gui
