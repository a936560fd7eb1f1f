/*
 * Builds a message's head, or its whole line, in the caller's string, which is emptied first so
 * that one buffer can serve message after message.
 */
#include "src/ui/gui/message_line.hpp"

#include <fmt/format.h>

#include <iterator>
#include <variant>

#include "shared/timestamp.hpp"
#include "src/types/author_name.hpp"

namespace vesper::ui::gui {

std::string_view format_message_head(const types::MessageView& message, std::string& out) {
  out.clear();
  const auto* text = std::get_if<types::content::Text>(&message.data);
  const auto* reply = std::get_if<types::content::Reply>(&message.data);
  if (!text && !reply) return {};
  const CivilTime time = to_civil(message.timestamp);
  fmt::format_to(std::back_inserter(out), "{:04}-{:02}-{:02} {:02}:{:02}:{:02} - {}: ", time.year,
                 time.month, time.day, time.hour, time.minute, time.second,
                 types::author_name(message.user.userid));
  // A view of the message's text, not a copy: it must not be used once that text changes or goes.
  return text ? std::string_view(text->text) : std::string_view(reply->text);
}

std::size_t format_message_line(const types::MessageView& message, std::string& out) {
  const std::string_view text = format_message_head(message, out);
  // Measured before the text is appended: "2026-12-31 23:30:00 - bob: " gives 27, and a message of
  // another kind gives 0.
  const std::size_t prefix = out.size();
  out += text;
  return prefix;
}

void format_local_head(const types::MessageView& message, const LocalTime& time, bool names_author,
                       std::string& out) {
  out.clear();
  fmt::format_to(std::back_inserter(out), "{:02}:{:02}:{:02}", time.hour, time.minute, time.second);
  if (names_author) {
    fmt::format_to(std::back_inserter(out), " - {}: ", types::author_name(message.user.userid));
  } else {
    // Three characters like " - ", so the text starts after 11 characters either way.
    out += "   ";
  }
}

}  // namespace vesper::ui::gui
