#pragma once
// How a text message reads in the message view: "2026-12-31 23:30:00 - bob: hello".

#include <cstddef>
#include <string>
#include <string_view>

#include "src/types/held_messages.hpp"
#include "src/ui/gui/local_days.hpp"

namespace vesper::ui::gui {

// Replaces `out` with the message's line: its time in UTC, " - ", the author, ": ", the text as
// stored. Messages that are neither a text nor a reply give an empty line. Returns where the text
// starts.
std::size_t format_message_line(const types::MessageView& message, std::string& out);

// Replaces `out` with the line's head only (its time, " - ", the author, ": ") and returns the text
// that follows it, as stored: both empty for messages that are neither a text nor a reply.
std::string_view format_message_head(const types::MessageView& message, std::string& out);

// Replaces `out` with the head of a line whose day the list shows above it: the local time of day,
// then " - ", the author and ": " ("18:04:09 - bob: "), or where `names_author` is false (the
// author's earlier message is just above) the time alone, the text starting where the author
// would ("18:05:10   ").
void format_local_head(const types::MessageView& message, const LocalTime& time, bool names_author,
                       std::string& out);

}  // namespace vesper::ui::gui
