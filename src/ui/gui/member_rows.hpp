#pragma once
// What the Members window writes and offers, apart from drawing it: the order of the list, what
// the filter matches, which actions a member's row offers, the questions before them and their
// outcomes in words, and names that keep to their line.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "server/src/types/records.hpp"
#include "shared/error_code.hpp"
#include "src/app/members.hpp"

namespace vesper::ui::gui {

// A name or id from the server as one line that reads as itself: each character that could end
// the line or reorder what follows it (a control, a line or paragraph separator, a bidirectional
// control) is shown as U+FFFD, so no name draws a line that looks like another row, or another
// member's. The layout layer then shows the text in its own direction.
std::string one_line(std::string_view text);

// The text case-folded and in compatibility form, for a filter that ignores case in any script.
std::string folded(std::string_view text);
// What the filter looks in: the member's user id and name, folded.
std::string search_text(const chat::User& member);

// The members' places in the window's order: the owner first, then the administrators, then the
// rest, each group in the server's order.
std::vector<std::size_t> member_order(const std::vector<chat::User>& members);

// What a member's row offers the user `self` with these rights: administrators kick, ban and
// promote members below them; only the owner acts on administrators and demotes them; nobody acts
// on the owner or on themselves. The server decides in the end.
struct MemberActions {
  bool kick = false;
  bool ban = false;
  bool promote = false;
  bool demote = false;
};
MemberActions actions_on(const chat::User& member, const app::MemberList& rights,
                         std::string_view self);

// "Kick", "Ban", "Promote", "Demote", "Pardon": the buttons and the question's title.
std::string_view action_label(app::Moderation action);
// "Error kicking @bob:localhost: Unauthorized": the log's line on a refused action.
std::string failure_log_line(app::Moderation action, std::string_view userid, ErrorCode code);
// "Ban @bob:localhost from lobby?"
std::string action_question(app::Moderation action, std::string_view userid,
                            std::string_view server);

// An ErrorCode as the window words it ("not allowed" for Unauthorized).
std::string in_words(ErrorCode code);

// The row's word on the last action: "Kicking…" until answered, then "Kicked", or the refusal in
// words ("Not kicked: not allowed") when failures are shown, nothing otherwise.
std::string outcome_text(const app::ModerationOutcome& outcome, bool show_failures);

}  // namespace vesper::ui::gui
