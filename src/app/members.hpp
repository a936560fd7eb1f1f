#pragma once
// Who is on a chat server, with "People and moderation" on: what the Members window lists and
// remembers, and what its jobs report. Every job reports one result, tagged with the address it
// asked and the account that asked, so a result that comes after the window moved to another
// server, or after a sign-out, is dropped.

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <tl/expected.hpp>
#include <vector>

#include "server/src/types/records.hpp"
#include "shared/error_code.hpp"
#include "src/app/in_flight.hpp"
#include "src/types/server_address.hpp"

namespace vesper::app {

enum class Moderation { kick, ban, promote, demote, pardon };

// The member list with the signed-in user's own rights on the server, which decide what the
// window offers (the server decides what it allows).
struct MemberList {
  bool is_admin = false;
  bool is_owner = false;
  std::vector<chat::User> members;  // as the server listed them
};

struct MembersResult {
  types::ServerAddress address;
  std::string username;  // who asked: another account signed in since takes nothing of it
  tl::expected<MemberList, ErrorCode> list;
};

struct ModerationResult {
  types::ServerAddress address;
  std::string username;  // who acted
  Moderation action = Moderation::kick;
  std::string userid;  // the member acted on
  tl::expected<void, ErrorCode> outcome;
};

// What became of the last action on one member, shown in the member's row.
struct ModerationOutcome {
  Moderation action = Moderation::kick;
  bool answered = false;
  std::optional<ErrorCode> failure;  // when answered and refused
  chat::User member;                 // as listed when acted on: a kicked member is still shown
};

// An action the user chose, waiting for the answer to its question.
struct ModerationQuestion {
  Moderation action = Moderation::kick;
  chat::User member;  // for a pardon, only the user id typed
};

// The Members window, open for one server at a time.
struct MembersView {
  bool open = false;
  types::ServerAddress address;  // the server whose members are listed
  std::string server_id;
  std::optional<MemberList> listed;       // none until the first answer
  std::vector<std::size_t> order;         // of `listed`: the owner, administrators, the rest
  std::vector<std::string> search_texts;  // of `listed`: what the filter looks in, folded
  std::optional<ErrorCode> list_failure;  // of the last refresh, when it failed
  std::chrono::steady_clock::time_point next_refresh{};
  InFlight refreshing;
  std::string filter;
  std::optional<ModerationQuestion> question;
  std::map<std::string, ModerationOutcome, std::less<>> outcomes;  // by user id
  bool pardon_open = false;  // the row with a field for the user id to pardon
  std::string pardon_userid;
  std::optional<ModerationOutcome> pardon_outcome;  // of the last pardon asked
};

}  // namespace vesper::app
