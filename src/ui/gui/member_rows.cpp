/*
 * Turns member records, rights and moderation results into the text and choices the Members window
 * shows, drawing nothing itself. Each function works from its arguments alone, so they can be
 * called in any order; all they share is a constant table of words per action. User and server ids
 * pass through one_line before they enter a question or a log line. The filter and the members'
 * texts get the same folding, so a plain substring search can compare them.
 */
#include "src/ui/gui/member_rows.hpp"

#include <utf8proc.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "src/ui/utf8.hpp"

namespace vesper::ui::gui {
namespace {

using app::Moderation;

bool breaks_or_reorders(char32_t c) {
  // Controls (line feeds and tabs among them) and the separators end a line or move what follows.
  if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029) return true;
  // The bidirectional marks, embeddings, overrides and isolates reorder what follows them.
  return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069);
}

struct ActionWords {
  Moderation action;
  std::string_view label;
  std::string_view doing;
  std::string_view done;
  std::string_view not_done;
  std::string_view logged;
};
// The views point at string literals, so they stay valid for the whole run and action_label can
// hand one out. A new Moderation value needs a row here, or words_of gives it the first row's
// words.
constexpr ActionWords action_words[] = {
    {Moderation::kick, "Kick", "Kicking…", "Kicked", "Not kicked", "kicking"},
    {Moderation::ban, "Ban", "Banning…", "Banned", "Not banned", "banning"},
    {Moderation::promote, "Promote", "Promoting…", "Promoted", "Not promoted", "promoting"},
    {Moderation::demote, "Demote", "Demoting…", "Demoted", "Not demoted", "demoting"},
    {Moderation::pardon, "Pardon", "Pardoning…", "Pardoned", "Not pardoned", "pardoning"},
};

const ActionWords& words_of(Moderation action) {
  for (const auto& words : action_words) {
    if (words.action == action) return words;
  }
  return action_words[0];
}

// Owner is tested before admin, so an owner who is also marked admin still lands in group 0.
int group_of(const chat::User& member) {
  return member.owner ? 0 : member.admin ? 1 : 2;
}

}  // namespace

std::string one_line(std::string_view text) {
  std::string line;
  line.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t start = at;
    // Moves `at` past the character it read, so the bytes from start to at are that character's
    // own and a kept one is copied unchanged. A replaced one can grow: a tab's single byte becomes
    // the three of U+FFFD.
    const char32_t c = next_character(text, at);
    if (breaks_or_reorders(c)) {
      append_utf8(line, replacement_character);
    } else {
      line.append(text.substr(start, at - start));
    }
  }
  return line;
}

std::string folded(std::string_view text) {
  utf8proc_uint8_t* mapped = nullptr;
  // Compatibility form and case folding turn a full-width "ＢＯＢ" into "bob". utf8proc allocates the
  // result for the caller to free, and a negative length is an error code, so it is tested before
  // the cast to size_t.
  const auto length = utf8proc_map(
      reinterpret_cast<const utf8proc_uint8_t*>(text.data()),
      static_cast<utf8proc_ssize_t>(text.size()), &mapped,
      static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPAT | UTF8PROC_COMPOSE |
                                     UTF8PROC_CASEFOLD | UTF8PROC_IGNORE));
  // Text that is not UTF-8 is looked in as it is.
  if (length < 0) return std::string(text);
  const std::unique_ptr<utf8proc_uint8_t, decltype(&std::free)> owned(mapped, &std::free);
  return std::string(reinterpret_cast<const char*>(mapped), static_cast<std::size_t>(length));
}

std::string search_text(const chat::User& member) {
  // A line break between the two, which a filter typed on one line never holds.
  return folded(member.userid) + "\n" + folded(member.name);
}

std::vector<std::size_t> member_order(const std::vector<chat::User>& members) {
  std::vector<std::size_t> order(members.size());
  for (std::size_t i = 0; i < order.size(); ++i)
    order[i] = i;
  // Sorts places, not members, so each entry still indexes the server's list. Members that are
  // plain, admin, owner, admin have groups 2, 1, 0, 1 and come out as 2, 1, 3, 0.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return group_of(members[a]) < group_of(members[b]);
  });
  return order;
}

MemberActions actions_on(const chat::User& member, const app::MemberList& rights,
                         std::string_view self) {
  if (!rights.is_admin || member.owner || member.userid == self) return {};
  // On another administrator, one who is not the owner gets nothing: below, promote and demote are
  // all false. The owner gets kick, ban and demote there. On a plain member either may kick, ban
  // and promote.
  const bool below = !member.admin || rights.is_owner;
  return MemberActions{
      .kick = below,
      .ban = below,
      .promote = !member.admin,
      .demote = member.admin && rights.is_owner,
  };
}

std::string_view action_label(Moderation action) {
  return words_of(action).label;
}

// Logs the code's own name, not the wording of in_words. one_line stops a user id that holds a
// line feed from starting a second log line.
std::string failure_log_line(Moderation action, std::string_view userid, ErrorCode code) {
  return "Error " + std::string(words_of(action).logged) + " " + one_line(userid) + ": " +
         std::string(to_string(code));
}

std::string action_question(Moderation action, std::string_view userid, std::string_view server) {
  const std::string who = one_line(userid);
  const std::string where = one_line(server);
  switch (action) {
    case Moderation::kick:
      return "Kick " + who + " from " + where + "?";
    case Moderation::ban:
      return "Ban " + who + " from " + where + "?";
    case Moderation::promote:
      return "Make " + who + " an administrator of " + where + "?";
    case Moderation::demote:
      return "Make " + who + " a plain member of " + where + " again?";
    case Moderation::pardon:
      break;
  }
  return "Pardon " + who + " on " + where + ", so they may join again?";
}

std::string in_words(ErrorCode code) {
  switch (code) {
    case ErrorCode::Unauthorized:
      return "not allowed";
    case ErrorCode::NotInServer:
      return "not a member of the server";
    case ErrorCode::UserNotFound:
      return "no such member";
    case ErrorCode::InvalidToken:
      return "the server did not accept the sign-in";
    case ErrorCode::RPCError:
      return "the server did not answer";
    case ErrorCode::UnableToConnectToServer:
      return "the server cannot be reached";
    case ErrorCode::MalformedDBResponse:
      return "the server's storage failed";
    case ErrorCode::Error:
      return "the server refused";
    default:
      return "the server answered " + std::string(to_string(code));
  }
}

std::string outcome_text(const app::ModerationOutcome& outcome, bool show_failures) {
  const ActionWords& words = words_of(outcome.action);
  // Must come first: until an answer arrives failure is empty too, and the next line would already
  // say "Kicked".
  if (!outcome.answered) return std::string(words.doing);
  if (!outcome.failure) return std::string(words.done);
  if (!show_failures) return {};
  return std::string(words.not_done) + ": " + in_words(*outcome.failure);
}

}  // namespace vesper::ui::gui
