/*
 * Writes a message's head in the default form and then, for local times, replaces it with one that
 * may leave out an author already named above.
 */
#include "src/ui/gui/message_heads.hpp"

#include <limits>

#include "src/ui/gui/message_line.hpp"

namespace vesper::ui::gui {

bool names_author(const types::MessageView& message, const types::MessageView* before,
                  bool starts_day) {
  if (starts_day || !before || before->user.userid != message.user.userid) return true;
  const Timestamp earliest = before->timestamp;
  // A message stamped before the one above it (clocks disagree) starts a run of its own.
  if (message.timestamp < earliest) return true;
  Timestamp latest = earliest;
  // Capped because adding 300 near the largest int64 would overflow, which is undefined for signed
  // integers. After a message at 1000 seconds the limit is 1300, and one stamped exactly then
  // still continues the run.
  latest.seconds = earliest.seconds > std::numeric_limits<std::int64_t>::max() - run_gap_seconds
                       ? std::numeric_limits<std::int64_t>::max()
                       : earliest.seconds + run_gap_seconds;
  return message.timestamp > latest;
}

std::string_view format_listed_head(const types::MessageView& message,
                                    const types::MessageView* before, bool starts_day,
                                    const LocalTime& time, LineForm form, std::string& out) {
  const std::string_view text = format_message_head(message, out);
  // A head that came out empty stays empty in the local form too.
  if (form.local_time && !out.empty()) {
    format_local_head(message, time, names_author(message, before, starts_day), out);
  }
  return text;
}

}  // namespace vesper::ui::gui
