/*
 * Defines the chat protocol as plain data: structs for the requests, named wrappers for the
 * responses, and the two variants that ChatService hands to the rpc layer. A request comes with a
 * constexpr describe function, whose unnamed pointer parameter merely selects the overload and
 * whose result gives the record name and the JSON key of each field. A response wrapper keeps its
 * payload in a value member, which call_expecting moves out to the caller. A request and its
 * response share a name, in separate namespaces, and the same position in their variants.
 */
#pragma once
// The VesperChat service: every request and response variant, in the servers' declaration order.

#include <cstdint>
#include <string>
#include <tl/expected.hpp>
#include <utility>
#include <variant>
#include <vector>

#include "server/src/types/records.hpp"
#include "shared/error_code.hpp"

namespace vesper::chat {

// An answer that is either a value or the service's refusal.
template <class T>
using Either = tl::expected<T, ErrorCode>;

namespace requests {

// As the first alternative of VesperChatRequest, this is what a default-constructed request
// variant holds, with an empty name.
struct Test {
  std::string name;
  bool operator==(const Test&) const = default;
};
// The pointer to member ties a JSON key to a field. The key is a string of its own, so renaming
// the C++ member does not change it, and a new member stays out of the description until a field
// is added here.
constexpr auto describe(const Test*) {
  return json::record("Test", json::field("name", &Test::name));
}

// With no members to compare, two GetInfo values are equal by definition.
struct GetInfo {
  bool operator==(const GetInfo&) const = default;
};
// The type is given explicitly because, without fields, there is no pointer to member here that
// would name it.
constexpr auto describe(const GetInfo*) {
  return json::record<GetInfo>("GetInfo");
}

// Names no user: the stoken is all that the service receives to answer from.
struct IsUserAdmin {
  std::string stoken;
  bool operator==(const IsUserAdmin&) const = default;
};
constexpr auto describe(const IsUserAdmin*) {
  return json::record("IsUserAdmin", json::field("stoken", &IsUserAdmin::stoken));
}

// Has the same shape as IsUserAdmin but is a separate type, which lets the variant hold either and
// still tell which one was asked.
struct IsUserOwner {
  std::string stoken;
  bool operator==(const IsUserOwner&) const = default;
};
constexpr auto describe(const IsUserOwner*) {
  return json::record("IsUserOwner", json::field("stoken", &IsUserOwner::stoken));
}

// index has the same unsigned 32-bit type as the number paired with each Event in the response, so
// such a number can be passed back without conversion. Left out, it is 0.
struct PollEventsSince {
  std::uint32_t index = 0;
  bool operator==(const PollEventsSince&) const = default;
};
constexpr auto describe(const PollEventsSince*) {
  return json::record("PollEventsSince", json::field("index", &PollEventsSince::index));
}

// An aggregate that client.cpp fills by position. Reordering the two strings would still compile
// there but would swap their contents.
struct JoinServer {
  std::string stoken;
  std::string userid;
  bool operator==(const JoinServer&) const = default;
};
constexpr auto describe(const JoinServer*) {
  return json::record("JoinServer", json::field("stoken", &JoinServer::stoken),
                      json::field("userid", &JoinServer::userid));
}

// Shares its fields with JoinServer, but the response differs: joining yields a User on success,
// leaving yields no value.
struct LeaveServer {
  std::string stoken;
  std::string userid;
  bool operator==(const LeaveServer&) const = default;
};
constexpr auto describe(const LeaveServer*) {
  return json::record("LeaveServer", json::field("stoken", &LeaveServer::stoken),
                      json::field("userid", &LeaveServer::userid));
}

// Embeds a whole Message. The defaulted comparison goes member by member, so it is usable only
// while Message has an equality operator of its own.
struct SendMessage {
  std::string stoken;
  Message message;
  bool operator==(const SendMessage&) const = default;
};
constexpr auto describe(const SendMessage*) {
  return json::record("SendMessage", json::field("stoken", &SendMessage::stoken),
                      json::field("message", &SendMessage::message));
}

// The response is a bare ErrorCode and not an Either, so there is no value side to test and the
// code is the whole answer. StopTyping and KeepTyping are answered the same way.
struct StartTyping {
  std::string stoken;
  std::string userid;
  std::string roomid;
  bool operator==(const StartTyping&) const = default;
};
constexpr auto describe(const StartTyping*) {
  return json::record("StartTyping", json::field("stoken", &StartTyping::stoken),
                      json::field("userid", &StartTyping::userid),
                      json::field("roomid", &StartTyping::roomid));
}

// Matches StartTyping field for field; only the type and its record name set the two requests
// apart, so the name in describe must not be copied over unchanged.
struct StopTyping {
  std::string stoken;
  std::string userid;
  std::string roomid;
  bool operator==(const StopTyping&) const = default;
};
constexpr auto describe(const StopTyping*) {
  return json::record("StopTyping", json::field("stoken", &StopTyping::stoken),
                      json::field("userid", &StopTyping::userid),
                      json::field("roomid", &StopTyping::roomid));
}

// The third request of this shape, again told apart by its record name alone.
struct KeepTyping {
  std::string stoken;
  std::string userid;
  std::string roomid;
  bool operator==(const KeepTyping&) const = default;
};
constexpr auto describe(const KeepTyping*) {
  return json::record("KeepTyping", json::field("stoken", &KeepTyping::stoken),
                      json::field("userid", &KeepTyping::userid),
                      json::field("roomid", &KeepTyping::roomid));
}

// id comes last and defaults to 0, so a braced value with only the two strings asks for id 0.
struct GetMessage {
  std::string stoken;
  std::string userid;
  std::int64_t id = 0;
  bool operator==(const GetMessage&) const = default;
};
constexpr auto describe(const GetMessage*) {
  return json::record("GetMessage", json::field("stoken", &GetMessage::stoken),
                      json::field("userid", &GetMessage::userid),
                      json::field("id", &GetMessage::id));
}

// Has the same fields as GetMessage, but the response carries a vector of messages in place of a
// single one.
struct GetMessagesSince {
  std::string stoken;
  std::string userid;
  std::int64_t id = 0;
  bool operator==(const GetMessagesSince&) const = default;
};
constexpr auto describe(const GetMessagesSince*) {
  return json::record("GetMessagesSince", json::field("stoken", &GetMessagesSince::stoken),
                      json::field("userid", &GetMessagesSince::userid),
                      json::field("id", &GetMessagesSince::id));
}

// head is a 64-bit integer here, while GetReplyChain uses the same key for a whole Message, so the
// two requests cannot share a value for it.
struct GetAllDirectReplies {
  std::string stoken;
  std::string userid;
  std::int64_t head = 0;
  bool operator==(const GetAllDirectReplies&) const = default;
};
constexpr auto describe(const GetAllDirectReplies*) {
  return json::record("GetAllDirectReplies", json::field("stoken", &GetAllDirectReplies::stoken),
                      json::field("userid", &GetAllDirectReplies::userid),
                      json::field("head", &GetAllDirectReplies::head));
}

// Takes the head as a complete Message and is answered with a ReplyChain, not with the vector that
// GetAllDirectReplies gets.
struct GetReplyChain {
  std::string stoken;
  std::string userid;
  Message head;
  // One byte wide, so the largest depth that can be asked for is 255. A wider integer converted to
  // it wraps around: 256 would become 0.
  std::uint8_t depth = 0;
  bool operator==(const GetReplyChain&) const = default;
};
constexpr auto describe(const GetReplyChain*) {
  return json::record("GetReplyChain", json::field("stoken", &GetReplyChain::stoken),
                      json::field("userid", &GetReplyChain::userid),
                      json::field("head", &GetReplyChain::head),
                      json::field("depth", &GetReplyChain::depth));
}

// Names no room; the response holds a vector of Room, where GetRoom's holds one.
struct GetRooms {
  std::string stoken;
  std::string userid;
  bool operator==(const GetRooms&) const = default;
};
constexpr auto describe(const GetRooms*) {
  return json::record("GetRooms", json::field("stoken", &GetRooms::stoken),
                      json::field("userid", &GetRooms::userid));
}

// Adds a roomid to the fields of GetRooms, in last place, after the stoken and userid.
struct GetRoom {
  std::string stoken;
  std::string userid;
  std::string roomid;
  bool operator==(const GetRoom&) const = default;
};
constexpr auto describe(const GetRoom*) {
  return json::record("GetRoom", json::field("stoken", &GetRoom::stoken),
                      json::field("userid", &GetRoom::userid),
                      json::field("roomid", &GetRoom::roomid));
}

// The userid is the only field, so the request carries no stoken.
struct GetUser {
  std::string userid;
  bool operator==(const GetUser&) const = default;
};
constexpr auto describe(const GetUser*) {
  return json::record("GetUser", json::field("userid", &GetUser::userid));
}

struct GetUsers {
  bool operator==(const GetUsers&) const = default;
};
// The second request without fields, so the type is again spelled out as it is for GetInfo.
constexpr auto describe(const GetUsers*) {
  return json::record<GetUsers>("GetUsers");
}

// Carries the Room itself, described as a nested value under the key "room", and is answered with
// a Room as well. As with SendMessage, equality depends on the embedded type being comparable.
struct CreateRoom {
  std::string stoken;
  std::string userid;
  Room room;
  bool operator==(const CreateRoom&) const = default;
};
constexpr auto describe(const CreateRoom*) {
  return json::record("CreateRoom", json::field("stoken", &CreateRoom::stoken),
                      json::field("userid", &CreateRoom::userid),
                      json::field("room", &CreateRoom::room));
}

// Identifies the room by its roomid alone, where CreateRoom sends the whole Room; the response has
// no value on success.
struct DeleteRoom {
  std::string stoken;
  std::string userid;
  std::string roomid;
  bool operator==(const DeleteRoom&) const = default;
};
constexpr auto describe(const DeleteRoom*) {
  return json::record("DeleteRoom", json::field("stoken", &DeleteRoom::stoken),
                      json::field("userid", &DeleteRoom::userid),
                      json::field("roomid", &DeleteRoom::roomid));
}

// Position decides the roles: PromoteUser{"t", "a", "b"} has a acting as the admin and b being
// promoted. All three members are strings, so a mix-up is not caught at compile time.
struct PromoteUser {
  std::string stoken;
  std::string admin_userid;
  std::string userid;
  bool operator==(const PromoteUser&) const = default;
};
constexpr auto describe(const PromoteUser*) {
  return json::record("PromoteUser", json::field("stoken", &PromoteUser::stoken),
                      json::field("admin_userid", &PromoteUser::admin_userid),
                      json::field("userid", &PromoteUser::userid));
}

// The acting user's field is owner_userid, not admin_userid as in the other moderation requests.
struct DemoteUser {
  std::string stoken;
  std::string owner_userid;
  std::string userid;
  bool operator==(const DemoteUser&) const = default;
};
// The key "owner_userid" has to stay in step with the member; a description copied from
// PromoteUser would use a different key for the acting user.
constexpr auto describe(const DemoteUser*) {
  return json::record("DemoteUser", json::field("stoken", &DemoteUser::stoken),
                      json::field("owner_userid", &DemoteUser::owner_userid),
                      json::field("userid", &DemoteUser::userid));
}

// Shares its layout with PromoteUser, BanUser and PardonUser, so only the type says what is to
// happen to userid.
struct KickUser {
  std::string stoken;
  std::string admin_userid;
  std::string userid;
  bool operator==(const KickUser&) const = default;
};
constexpr auto describe(const KickUser*) {
  return json::record("KickUser", json::field("stoken", &KickUser::stoken),
                      json::field("admin_userid", &KickUser::admin_userid),
                      json::field("userid", &KickUser::userid));
}

// Its response wraps Either<void> just as KickUser's does. The name in the Newtype keeps the two
// response types distinct, so get_if in call_expecting can tell them apart.
struct BanUser {
  std::string stoken;
  std::string admin_userid;
  std::string userid;
  bool operator==(const BanUser&) const = default;
};
constexpr auto describe(const BanUser*) {
  return json::record("BanUser", json::field("stoken", &BanUser::stoken),
                      json::field("admin_userid", &BanUser::admin_userid),
                      json::field("userid", &BanUser::userid));
}

// The last alternative in both variants. A new operation needs a request struct with its describe
// function, a response wrapper of the same name, and an entry in each variant.
struct PardonUser {
  std::string stoken;
  std::string admin_userid;
  std::string userid;
  bool operator==(const PardonUser&) const = default;
};
constexpr auto describe(const PardonUser*) {
  return json::record("PardonUser", json::field("stoken", &PardonUser::stoken),
                      json::field("admin_userid", &PardonUser::admin_userid),
                      json::field("userid", &PardonUser::userid));
}

}  // namespace requests

using VesperChatRequest =
    std::variant<requests::Test, requests::GetInfo, requests::IsUserAdmin, requests::IsUserOwner,
                 requests::PollEventsSince, requests::JoinServer, requests::LeaveServer,
                 requests::SendMessage, requests::StartTyping, requests::StopTyping,
                 requests::KeepTyping, requests::GetMessage, requests::GetMessagesSince,
                 requests::GetAllDirectReplies, requests::GetReplyChain, requests::GetRooms,
                 requests::GetRoom, requests::GetUser, requests::GetUsers, requests::CreateRoom,
                 requests::DeleteRoom, requests::PromoteUser, requests::DemoteUser,
                 requests::KickUser, requests::BanUser, requests::PardonUser>;

namespace responses {

using Test = json::Newtype<std::string, "Test">;
using GetInfo = json::Newtype<ServerInfo, "GetInfo">;
using IsUserAdmin = json::Newtype<bool, "IsUserAdmin">;
using IsUserOwner = json::Newtype<bool, "IsUserOwner">;
using PollEventsSince =
    json::Newtype<std::vector<std::pair<std::uint32_t, Event>>, "PollEventsSince">;
using JoinServer = json::Newtype<Either<User>, "JoinServer">;
using LeaveServer = json::Newtype<Either<void>, "LeaveServer">;
using SendMessage = json::Newtype<Either<Message>, "SendMessage">;
using StartTyping = json::Newtype<ErrorCode, "StartTyping">;
using StopTyping = json::Newtype<ErrorCode, "StopTyping">;
using KeepTyping = json::Newtype<ErrorCode, "KeepTyping">;
using GetMessage = json::Newtype<Either<Message>, "GetMessage">;
using GetMessagesSince = json::Newtype<Either<std::vector<Message>>, "GetMessagesSince">;
using GetAllDirectReplies = json::Newtype<Either<std::vector<Message>>, "GetAllDirectReplies">;
using GetReplyChain = json::Newtype<Either<ReplyChain>, "GetReplyChain">;
using GetRooms = json::Newtype<Either<std::vector<Room>>, "GetRooms">;
using GetRoom = json::Newtype<Either<Room>, "GetRoom">;
using GetUser = json::Newtype<Either<User>, "GetUser">;
using GetUsers = json::Newtype<Either<std::vector<User>>, "GetUsers">;
using CreateRoom = json::Newtype<Either<Room>, "CreateRoom">;
using DeleteRoom = json::Newtype<Either<void>, "DeleteRoom">;
using PromoteUser = json::Newtype<Either<void>, "PromoteUser">;
using DemoteUser = json::Newtype<Either<void>, "DemoteUser">;
using KickUser = json::Newtype<Either<void>, "KickUser">;
using BanUser = json::Newtype<Either<void>, "BanUser">;
using PardonUser = json::Newtype<Either<void>, "PardonUser">;

}  // namespace responses

using VesperChatResponse = std::variant<
    responses::Test, responses::GetInfo, responses::IsUserAdmin, responses::IsUserOwner,
    responses::PollEventsSince, responses::JoinServer, responses::LeaveServer,
    responses::SendMessage, responses::StartTyping, responses::StopTyping, responses::KeepTyping,
    responses::GetMessage, responses::GetMessagesSince, responses::GetAllDirectReplies,
    responses::GetReplyChain, responses::GetRooms, responses::GetRoom, responses::GetUser,
    responses::GetUsers, responses::CreateRoom, responses::DeleteRoom, responses::PromoteUser,
    responses::DemoteUser, responses::KickUser, responses::BanUser, responses::PardonUser>;

// Carries no state and serves only as a template argument from which ServiceClient takes its
// Request and Response types. read_response value-initialises a Response before parsing into it,
// so the first alternative, responses::Test, has to stay default-constructible. The alternatives
// must also remain distinct types, because std::get_if by type compiles only when that type occurs
// once in the variant.
struct ChatService {
  using Request = VesperChatRequest;
  using Response = VesperChatResponse;
};

}  // namespace vesper::chat
