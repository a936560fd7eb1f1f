/*
 * Answers chat requests against the store, in two steps around a token check made elsewhere. claim
 * picks the token and the candidate user ids out of the request; answer takes the resulting
 * Caller, joins it with the store and clock in a Context, and dispatches to the respond overload
 * for that request type. Overloads that need rights get them from Context (user, member or
 * moderator) before they act on rooms, messages or members. A refusal travels as an error code
 * inside the response type of the request.
 */
#include "devserver/chat_operations.hpp"

#include <type_traits>

namespace vesper::devserver {
namespace {

namespace requests = chat::requests;
namespace responses = chat::responses;
using chat::Either;
using Response = chat::VesperChatResponse;

// Bounds on one answer; clients read on from the last id or index they received. A few large
// messages take an answer to its size bound long before its count.
constexpr std::size_t max_answer_text_bytes = 4 * 1024 * 1024;
constexpr PageLimit messages_per_answer{1000, max_answer_text_bytes};
constexpr PageLimit events_per_answer{1000, max_answer_text_bytes};
// The two bounds act differently: a request deeper than this is refused, while the size is a
// budget shared by the whole tree that cuts the answer short.
constexpr std::size_t max_reply_chain_depth = 32;
constexpr std::size_t max_reply_chain_size = 1000;
// Counted in bytes, so an id with multi-byte UTF-8 characters holds fewer than 64 of them.
constexpr std::size_t max_roomid_size = 64;

// The unexpected value converts to an expected of whatever success type the caller returns, so one
// helper serves all answers.
tl::unexpected<ErrorCode> refuse(ErrorCode code) {
  return tl::unexpected(code);
}

// "bob" for "@bob:localhost"; a user id of another shape is its own display name.
std::string display_name(std::string_view userid) {
  if (userid.size() > 1 && userid.front() == '@') {
    const auto colon = userid.find(':');
    // The name between '@' and ':' must not be empty: "@:localhost" has its colon at 1 and is
    // returned whole, as is "@bob", which has none.
    if (colon != std::string_view::npos && colon > 1)
      return std::string(userid.substr(1, colon - 1));
  }
  return std::string(userid);
}

bool is_valid_roomid(std::string_view roomid) {
  if (roomid.empty() || roomid.size() > max_roomid_size) return false;
  for (const char c : roomid) {
    // Plain char may be signed; without the cast, bytes from 0x80 up could turn negative, pass for
    // control characters and rule out non-ASCII ids.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) return false;
  }
  return true;
}

Timestamp to_timestamp(WallTime time) {
  // Milliseconds, as clients write them.
  const auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
  auto seconds = millis / 1000;
  auto rest = millis % 1000;
  // Division truncates toward zero, so times before the epoch need a borrow to keep the fraction
  // positive: -1500 ms gives -1 s and -500 ms, which becomes -2 s and 500,000,000 ns.
  if (rest < 0) {
    rest += 1000;
    seconds -= 1;
  }
  return Timestamp{seconds, static_cast<std::uint32_t>(rest * 1'000'000)};
}

// Everything one answer needs.
struct Context {
  // Borrowed references, valid for the one answer call that builds the Context; it must not be
  // kept beyond that.
  ChatStore& store;
  const std::string& server_id;
  const Clock& clock;
  const Caller& caller;

  // The caller's verified user id, or the refusal to answer with.
  tl::expected<std::string, ErrorCode> user() const {
    // An authentication server that cannot be asked yields Error rather than InvalidToken, so an
    // outage does not read as a bad token. Anonymous breaks out to the Unauthorized at the end.
    switch (caller.status) {
      case Caller::Status::Verified:
        return caller.userid;
      case Caller::Status::Refused:
        return refuse(ErrorCode::InvalidToken);
      case Caller::Status::Unavailable:
        return refuse(ErrorCode::Error);
      case Caller::Status::Anonymous:
        break;
    }
    return refuse(ErrorCode::Unauthorized);
  }

  // The caller as a joined member.
  tl::expected<chat::User, ErrorCode> member() const {
    auto userid = user();
    if (!userid) return tl::unexpected(userid.error());
    // Read from the store on every call, so a kick or a change of rights takes effect with the
    // member's next request. A record can exist for someone who is not joined, hence the second
    // test.
    const auto record = store.member(*userid);
    if (!record || !record->joined) return refuse(ErrorCode::NotInServer);
    return record->user;
  }

  // The caller as a joined administrator (owner when `owner` is set).
  tl::expected<chat::User, ErrorCode> moderator(bool owner = false) const {
    // Membership is settled first: someone outside the server gets NotInServer, and Unauthorized
    // is left for members who lack the right.
    auto acting = member();
    if (!acting) return acting;
    if (owner ? !acting->owner : !acting->admin) return refuse(ErrorCode::Unauthorized);
    return acting;
  }

  // For answers where missing rights change what is shown instead of causing a refusal; any caller
  // who is not a verified, joined administrator is simply false.
  bool caller_is_admin() const {
    if (caller.status != Caller::Status::Verified) return false;
    const auto record = store.member(caller.userid);
    return record && record->joined && record->user.admin;
  }
};

// A message the reader may see; MessageNotFound for one in a room it may not view.
tl::expected<chat::Message, ErrorCode> visible_message(const Context& context, std::int64_t id,
                                                       bool admin) {
  auto found = context.store.message(id);
  // Two layers are unwrapped: the outer error is the store's own failure, the inner empty optional
  // means there is no such message.
  if (!found) return tl::unexpected(found.error());
  // A hidden message gets the same code as a missing one, so the answer does not reveal that it
  // exists.
  if (!*found || ((*found)->room.admin_only_view && !admin)) {
    return refuse(ErrorCode::MessageNotFound);
  }
  return std::move(**found);
}

// A reply, edit, reaction or redaction must point at a message of the same room; only its author
// edits it, and its author or an administrator withdraws it.
std::optional<ErrorCode> check_reference(const Context& context, const chat::MessageData& data,
                                         const chat::User& author, const chat::Room& room) {
  return std::visit(
      [&](const auto& content) -> std::optional<ErrorCode> {
        using Content = std::decay_t<decltype(content)>;
        // Applies to any content type with a referencing_id field, so a new type with that field
        // gets the existence and room checks without a change here. Other content has nothing to
        // check and passes.
        if constexpr (requires { content.referencing_id; }) {
          auto target = context.store.message(content.referencing_id);
          if (!target) return target.error();
          // The message must sit in the room being posted to; one from another room is reported as
          // not found.
          if (!*target || (*target)->room.id != room.id) return ErrorCode::MessageNotFound;
          const bool own = (*target)->user.id == author.id;
          // Edits have no exception for administrators, unlike redactions below: an administrator
          // can withdraw someone else's message but not reword it.
          if constexpr (std::is_same_v<Content, chat::content::Edit>) {
            if (!own) return ErrorCode::Unauthorized;
          }
          if constexpr (std::is_same_v<Content, chat::content::Redaction>) {
            if (!own && !author.admin) return ErrorCode::Unauthorized;
          }
        }
        return std::nullopt;
      },
      data);
}

// Builds the tree by recursion, one level of depth per call, with `budget` passed by reference so
// that all branches draw on the same count. An error in any branch replaces the whole answer.
tl::expected<chat::ReplyChain, ErrorCode> reply_chain(const Context& context, chat::Message message,
                                                      std::size_t depth, bool admin,
                                                      std::size_t& budget) {
  chat::ReplyChain chain{std::move(message), std::nullopt};
  // Here `replies` stays nullopt, meaning they were not looked up; an empty list, set further
  // down, means the lookup found none.
  if (depth == 0 || budget == 0) return chain;
  // The id is read from chain.message because `message` has been moved from. The remaining budget
  // is also the page limit, which keeps the subtraction below from wrapping under zero.
  auto replies = context.store.replies_to(chain.message.id, admin, {budget, max_answer_text_bytes});
  if (!replies) return tl::unexpected(replies.error());
  // Charged before descending, so direct replies come ahead of deeper ones: with 1000 left and 10
  // replies, the first child's subtree starts with 990 and the next child gets what remains.
  budget -= replies->size();
  chain.replies.emplace();
  for (auto& reply : *replies) {
    auto child = reply_chain(context, std::move(reply), depth - 1, admin, budget);
    if (!child) return child;
    chain.replies->push_back(std::move(*child));
  }
  return chain;
}

Response respond(const Context&, const requests::Test& request) {
  return responses::Test{request.name};
}

Response respond(const Context& context, const requests::GetInfo&) {
  return responses::GetInfo{chat::ServerInfo{context.server_id}};
}

// The claim offered only administrators (owners) as candidates, so a verified caller is one.
Response respond(const Context& context, const requests::IsUserAdmin&) {
  return responses::IsUserAdmin{context.caller_is_admin()};
}

Response respond(const Context& context, const requests::IsUserOwner&) {
  // There is no refusal in this answer: an absent, refused or unchecked token gives false. The
  // record is read again because ownership is judged now, not when the candidates were listed.
  const auto record = context.caller.status == Caller::Status::Verified
                          ? context.store.member(context.caller.userid)
                          : std::nullopt;
  return responses::IsUserOwner{record && record->joined && record->user.owner};
}

Response respond(const Context& context, const requests::PollEventsSince& request) {
  return responses::PollEventsSince{context.store.events_after(request.index, events_per_answer)};
}

Response respond(const Context& context, const requests::JoinServer&) {
  // Asks for user() and not member(), since someone joining need not be a member yet.
  // "@bob:localhost" joins under the display name "bob".
  auto userid = context.user();
  if (!userid) return responses::JoinServer{tl::unexpected(userid.error())};
  return responses::JoinServer{context.store.join(*userid, display_name(*userid))};
}

Response respond(const Context& context, const requests::LeaveServer&) {
  auto userid = context.user();
  if (!userid) return responses::LeaveServer{tl::unexpected(userid.error())};
  // The store reports whether the user was joined, so no membership check is needed beforehand.
  if (!context.store.leave(*userid)) return responses::LeaveServer{refuse(ErrorCode::NotInServer)};
  return responses::LeaveServer{Either<void>{}};
}

Response respond(const Context& context, const requests::SendMessage& request) {
  // The author is the verified member as stored; the user record sent along only named them.
  auto author = context.member();
  if (!author) return responses::SendMessage{tl::unexpected(author.error())};
  // Looked up by id so that the restrictions tested below are the stored ones and not those the
  // client sent.
  const auto room = context.store.room(request.message.room.roomid);
  if (!room) return responses::SendMessage{refuse(ErrorCode::RoomNotFound)};
  // A room that ordinary members may not view is closed to their messages too, even if
  // admin_only_send is unset.
  if ((room->admin_only_send || room->admin_only_view) && !author->admin) {
    return responses::SendMessage{refuse(ErrorCode::Unauthorized)};
  }
  if (const auto refused = check_reference(context, request.message.data, *author, *room)) {
    return responses::SendMessage{refuse(*refused)};
  }
  // The time comes from the server's clock, not from the request.
  return responses::SendMessage{context.store.add_message(*author, *room, request.message.data,
                                                          to_timestamp(context.clock()))};
}

// This server does not relay typing notices; the answer has no success form.
Response respond(const Context&, const requests::StartTyping&) {
  return responses::StartTyping{ErrorCode::Error};
}
Response respond(const Context&, const requests::StopTyping&) {
  return responses::StopTyping{ErrorCode::Error};
}
Response respond(const Context&, const requests::KeepTyping&) {
  return responses::KeepTyping{ErrorCode::Error};
}

Response respond(const Context& context, const requests::GetMessage& request) {
  auto reader = context.member();
  if (!reader) return responses::GetMessage{tl::unexpected(reader.error())};
  return responses::GetMessage{visible_message(context, request.id, reader->admin)};
}

Response respond(const Context& context, const requests::GetMessagesSince& request) {
  auto reader = context.member();
  if (!reader) return responses::GetMessagesSince{tl::unexpected(reader.error())};
  // The admin flag tells the store whether messages of admin-only-view rooms belong in the answer.
  return responses::GetMessagesSince{
      context.store.messages_after(request.id, reader->admin, messages_per_answer)};
}

Response respond(const Context& context, const requests::GetAllDirectReplies& request) {
  auto reader = context.member();
  if (!reader) return responses::GetAllDirectReplies{tl::unexpected(reader.error())};
  // Checked first so that a missing or hidden head is answered with MessageNotFound and not with
  // an empty list.
  auto head = visible_message(context, request.head, reader->admin);
  if (!head) return responses::GetAllDirectReplies{tl::unexpected(head.error())};
  return responses::GetAllDirectReplies{
      context.store.replies_to(head->id, reader->admin, messages_per_answer)};
}

Response respond(const Context& context, const requests::GetReplyChain& request) {
  // Refused before the store is read: 32 passes, 33 does not. A depth of 0 is valid and returns
  // the head alone.
  if (request.depth > max_reply_chain_depth) {
    return responses::GetReplyChain{refuse(ErrorCode::DepthTooLarge)};
  }
  auto reader = context.member();
  if (!reader) return responses::GetReplyChain{tl::unexpected(reader.error())};
  auto head = visible_message(context, request.head.id, reader->admin);
  if (!head) return responses::GetReplyChain{tl::unexpected(head.error())};
  // Counts replies and not the head, so an answer holds at most 1001 messages.
  std::size_t budget = max_reply_chain_size;
  return responses::GetReplyChain{
      reply_chain(context, std::move(*head), request.depth, reader->admin, budget)};
}

// Rooms are for members: one who left, was kicked or was banned is told so, as by every other
// call of a member.
Response respond(const Context& context, const requests::GetRooms&) {
  if (auto reader = context.member(); !reader) {
    return responses::GetRooms{tl::unexpected(reader.error())};
  }
  return responses::GetRooms{context.store.rooms(context.caller_is_admin())};
}

Response respond(const Context& context, const requests::GetRoom& request) {
  if (auto reader = context.member(); !reader) {
    return responses::GetRoom{tl::unexpected(reader.error())};
  }
  const auto room = context.store.room(request.roomid);
  // A room the caller may not view is answered like one that does not exist.
  if (!room || (room->admin_only_view && !context.caller_is_admin())) {
    return responses::GetRoom{refuse(ErrorCode::RoomNotFound)};
  }
  return responses::GetRoom{*room};
}

Response respond(const Context& context, const requests::GetUser& request) {
  // Someone who has left still has a record but is reported as not found.
  const auto record = context.store.member(request.userid);
  if (!record || !record->joined) return responses::GetUser{refuse(ErrorCode::UserNotFound)};
  return responses::GetUser{record->user};
}

Response respond(const Context& context, const requests::GetUsers&) {
  return responses::GetUsers{context.store.joined_members()};
}

Response respond(const Context& context, const requests::CreateRoom& request) {
  if (auto admin = context.moderator(); !admin) {
    return responses::CreateRoom{tl::unexpected(admin.error())};
  }
  // An unusable id and one already taken both come back as Error, so the client cannot tell them
  // apart by code.
  if (!is_valid_roomid(request.room.roomid)) {
    return responses::CreateRoom{refuse(ErrorCode::Error)};
  }
  const auto room = context.store.create_room(request.room);
  if (!room) return responses::CreateRoom{refuse(ErrorCode::Error)};  // the room id is taken
  return responses::CreateRoom{*room};
}

Response respond(const Context& context, const requests::DeleteRoom& request) {
  if (auto admin = context.moderator(); !admin) {
    return responses::DeleteRoom{tl::unexpected(admin.error())};
  }
  if (!context.store.delete_room(request.roomid)) {
    return responses::DeleteRoom{refuse(ErrorCode::RoomNotFound)};
  }
  return responses::DeleteRoom{Either<void>{}};
}

// The target of a moderation request, which an administrator may act on only below the owner,
// and on other administrators only as the owner.
tl::expected<MemberRecord, ErrorCode> moderation_target(const Context& context,
                                                        const chat::User& acting,
                                                        std::string_view userid) {
  // Does not ask whether the target is joined, so someone who has left can still be banned. An
  // administrator who is not the owner is refused when targeting any administrator, themselves
  // included; the owner can be nobody's target, not even their own.
  auto target = context.store.member(userid);
  if (!target) return refuse(ErrorCode::UserNotFound);
  if (target->user.owner || (target->user.admin && !acting.owner)) {
    return refuse(ErrorCode::Unauthorized);
  }
  return std::move(*target);
}

Response respond(const Context& context, const requests::PromoteUser& request) {
  auto acting = context.moderator();
  if (!acting) return responses::PromoteUser{tl::unexpected(acting.error())};
  // Any administrator may promote, and the target must be joined. moderation_target is not used
  // because it would refuse targets who are already administrators, for whom this changes nothing.
  const auto target = context.store.member(request.userid);
  if (!target || !target->joined) return responses::PromoteUser{refuse(ErrorCode::UserNotFound)};
  context.store.set_admin(request.userid, true);
  return responses::PromoteUser{Either<void>{}};
}

Response respond(const Context& context, const requests::DemoteUser& request) {
  // Demotion is for the owner alone, so of the target checks below the one that can still refuse a
  // known user is the one protecting the owner.
  auto acting = context.moderator(true);
  if (!acting) return responses::DemoteUser{tl::unexpected(acting.error())};
  auto target = moderation_target(context, *acting, request.userid);
  if (!target) return responses::DemoteUser{tl::unexpected(target.error())};
  context.store.set_admin(request.userid, false);
  return responses::DemoteUser{Either<void>{}};
}

Response respond(const Context& context, const requests::KickUser& request) {
  auto acting = context.moderator();
  if (!acting) return responses::KickUser{tl::unexpected(acting.error())};
  auto target = moderation_target(context, *acting, request.userid);
  if (!target) return responses::KickUser{tl::unexpected(target.error())};
  // moderation_target lets absent members through, so this is where kicking someone who already
  // left is noticed.
  if (!context.store.leave(request.userid)) {
    return responses::KickUser{refuse(ErrorCode::NotInServer)};
  }
  return responses::KickUser{Either<void>{}};
}

Response respond(const Context& context, const requests::BanUser& request) {
  auto acting = context.moderator();
  if (!acting) return responses::BanUser{tl::unexpected(acting.error())};
  auto target = moderation_target(context, *acting, request.userid);
  if (!target) return responses::BanUser{tl::unexpected(target.error())};
  // The ban is recorded before the removal, so the user is at no point out of the server but
  // unbanned. The result of leave is ignored because a target who had already left is banned all
  // the same.
  context.store.set_banned(request.userid, true);
  context.store.leave(request.userid);
  return responses::BanUser{Either<void>{}};
}

Response respond(const Context& context, const requests::PardonUser& request) {
  auto acting = context.moderator();
  if (!acting) return responses::PardonUser{tl::unexpected(acting.error())};
  const auto target = context.store.member(request.userid);
  // Membership is not required, since a ban takes the user out of the server. Lifting it does not
  // join them again.
  if (!target || !target->banned) return responses::PardonUser{refuse(ErrorCode::UserNotFound)};
  context.store.set_banned(request.userid, false);
  return responses::PardonUser{Either<void>{}};
}

// `right` is a pointer to the flag to test, so one loop serves both administrators and owners. An
// empty result leaves the token with no candidate to match.
std::vector<std::string> userids_where(ChatStore& store, bool chat::User::*right) {
  std::vector<std::string> userids;
  for (const auto& user : store.joined_members()) {
    if (user.*right) userids.push_back(user.userid);
  }
  return userids;
}

}  // namespace

// The store is borrowed and must outlive this object; the id and the clock are owned.
ChatOperations::ChatOperations(ChatStore& store, std::string server_id, Clock clock)
    : store_(store), server_id_(std::move(server_id)), clock_(std::move(clock)) {}

std::optional<TokenClaim> ChatOperations::claim(const chat::VesperChatRequest& request) {
  return std::visit(
      [this](const auto& variant) -> std::optional<TokenClaim> {
        using Request = std::decay_t<decltype(variant)>;
        // The first matching branch wins, so the order of the chain matters: named request types
        // and the acting-user fields must come before the general userid test.
        if constexpr (std::is_same_v<Request, requests::IsUserAdmin>) {
          // Only the token is sent: it can only be checked against each administrator in turn.
          return TokenClaim{variant.stoken, userids_where(store_, &chat::User::admin)};
        } else if constexpr (std::is_same_v<Request, requests::IsUserOwner>) {
          return TokenClaim{variant.stoken, userids_where(store_, &chat::User::owner)};
        } else if constexpr (std::is_same_v<Request, requests::StartTyping> ||
                             std::is_same_v<Request, requests::StopTyping> ||
                             std::is_same_v<Request, requests::KeepTyping>) {
          // These are answered with a fixed error whoever sends them, so checking their token
          // would be wasted work.
          return std::nullopt;
        } else if constexpr (requires { variant.admin_userid; }) {
          // In a request such as KickUser, userid is the target and not the sender. Testing for
          // admin_userid first keeps the token from being checked against the person acted upon.
          return TokenClaim{variant.stoken, {variant.admin_userid}};
        } else if constexpr (requires { variant.owner_userid; }) {
          return TokenClaim{variant.stoken, {variant.owner_userid}};
        } else if constexpr (std::is_same_v<Request, requests::SendMessage>) {
          // The sender is nested inside the message, where the field tests of the other branches
          // would not find it.
          return TokenClaim{variant.stoken, {variant.message.user.userid}};
        } else if constexpr (requires {
                               variant.stoken;
                               variant.userid;
                             }) {
          return TokenClaim{variant.stoken, {variant.userid}};
        } else {
          // No token to check. An overload that still asks for the user then sees an Anonymous
          // caller and refuses.
          return std::nullopt;
        }
      },
      request);
}

// `caller` must be the verdict on the claim of this same request, because the overloads take its
// user id as proven.
chat::VesperChatResponse ChatOperations::answer(const chat::VesperChatRequest& request,
                                                const Caller& caller) {
  const Context context{store_, server_id_, clock_, caller};
  // Overload resolution picks the handler at compile time, so a request type without a matching
  // respond overload fails to build.
  return std::visit([&](const auto& variant) { return respond(context, variant); }, request);
}

}  // namespace vesper::devserver
