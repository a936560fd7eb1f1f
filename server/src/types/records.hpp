/*
 * Defines the values a chat is made of, from rooms, users and messages up to reply chains and
 * stream events, and pairs each struct with a describe overload that presents it to the JSON
 * layer. Two variants hold the alternatives: MessageData is the body inside a Message, while Event
 * carries nothing, a Message, a Room or a deleted room's roomid. The describe overloads take an
 * unnamed pointer, so the argument's type alone picks one and a null pointer will do. Equality is
 * defaulted throughout and compares member by member.
 */
#pragma once
// The chat records that chat servers send and the client keeps.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "json/codec.hpp"
#include "shared/timestamp.hpp"

namespace vesper::chat {

struct ServerInfo {
  std::string server_id;  // the server's identity, an input of the server token
  bool operator==(const ServerInfo&) const = default;
};

constexpr auto describe(const ServerInfo*) {
  return json::record("ServerInfo", json::field("server_id", &ServerInfo::server_id));
}

// Carries two identifiers: the numeric id and the string roomid. events::DeleteRoom names its room
// by roomid, so a holder of rooms has to match on that one.
struct Room {
  std::int64_t id = 0;
  std::string roomid;
  bool admin_only_send = false;
  bool admin_only_view = false;
  bool operator==(const Room&) const = default;
};

constexpr auto describe(const Room*) {
  return json::record("Room", json::field("id", &Room::id), json::field("roomid", &Room::roomid),
                      json::field("admin_only_send", &Room::admin_only_send),
                      json::field("admin_only_view", &Room::admin_only_view));
}

struct User {
  std::int64_t id = 0;
  std::string userid;
  std::string name;
  // Independent of admin: nothing here makes an owner an admin too, so code that accepts either
  // has to test both.
  bool owner = false;
  bool admin = false;
  bool operator==(const User&) const = default;
};

constexpr auto describe(const User*) {
  return json::record("User", json::field("id", &User::id), json::field("userid", &User::userid),
                      json::field("name", &User::name), json::field("owner", &User::owner),
                      json::field("admin", &User::admin));
}

// The kinds of message content.
namespace content {

struct Text {
  std::string text;
  bool operator==(const Text&) const = default;
};
// Has no members, so two attachments always compare equal.
struct Attachment {
  bool operator==(const Attachment&) const = default;
};
struct Reply {
  std::int64_t referencing_id = 0;
  std::string text;
  bool operator==(const Reply&) const = default;
};
// Same members as Reply, but a type of its own, so that the variant's active alternative tells an
// edit from a reply.
struct Edit {
  std::int64_t referencing_id = 0;
  std::string text;
  bool operator==(const Edit&) const = default;
};
struct Reaction {
  std::int64_t referencing_id = 0;
  std::string emoji;
  bool operator==(const Reaction&) const = default;
};
struct Redaction {
  std::int64_t referencing_id = 0;
  bool operator==(const Redaction&) const = default;
};

constexpr auto describe(const Text*) {
  return json::newtype("Text", &Text::text);
}
constexpr auto describe(const Attachment*) {
  // The type is spelled out because there is no field whose member pointer could supply it.
  return json::record<Attachment>("Attachment");
}
constexpr auto describe(const Reply*) {
  return json::record("Reply", json::field("referencing_id", &Reply::referencing_id),
                      json::field("text", &Reply::text));
}
constexpr auto describe(const Edit*) {
  return json::record("Edit", json::field("referencing_id", &Edit::referencing_id),
                      json::field("text", &Edit::text));
}
constexpr auto describe(const Reaction*) {
  return json::record("Reaction", json::field("referencing_id", &Reaction::referencing_id),
                      json::field("emoji", &Reaction::emoji));
}
constexpr auto describe(const Redaction*) {
  return json::record("Redaction", json::field("referencing_id", &Redaction::referencing_id));
}

}  // namespace content

using MessageData = std::variant<content::Text, content::Attachment, content::Reply, content::Edit,
                                 content::Reaction, content::Redaction>;

// The message a reply, edit, reaction or redaction refers to; none for text and attachments.
inline std::optional<std::int64_t> referenced_id(const MessageData& data) {
  return std::visit(
      [](const auto& content) -> std::optional<std::int64_t> {
        // Tests for the member by name at compile time, so a new alternative with a referencing_id
        // is covered without a change here, while renaming the member in one struct would quietly
        // yield nullopt for it. A Reply with referencing_id 7 gives 7 and a Text gives nullopt; a
        // referencing_id left at 0 gives 0, not nullopt.
        if constexpr (requires { content.referencing_id; }) {
          return content.referencing_id;
        } else {
          return std::nullopt;
        }
      },
      data);
}

struct Message {
  std::int64_t id = 0;  // 0 in a message the client creates; the server assigns the real one
  Timestamp timestamp;
  User user;
  Room room;
  // Holds an empty Text by default, as that is the variant's first alternative.
  MessageData data;
  // Covers id and timestamp too, so a message created with id 0 differs from the same message once
  // it has its real id.
  bool operator==(const Message&) const = default;
};

constexpr auto describe(const Message*) {
  return json::record("Message", json::field("id", &Message::id),
                      json::field("timestamp", &Message::timestamp),
                      json::field("user", &Message::user), json::field("room", &Message::room),
                      json::field("data", &Message::data));
}

// A message and the chains of its replies.
struct ReplyChain {
  Message message;
  // An absent list and an empty one are different values and compare unequal. The type can contain
  // itself here because the vector keeps its elements on the heap.
  std::optional<std::vector<ReplyChain>> replies;
  bool operator==(const ReplyChain&) const = default;
};

constexpr auto describe(const ReplyChain*) {
  return json::record("ReplyChain", json::field("message", &ReplyChain::message),
                      json::field("replies", &ReplyChain::replies));
}

// What a server's numbered event stream carries.
namespace events {

// Comes first in Event, so a default-constructed Event holds None.
struct None {
  bool operator==(const None&) const = default;
};
struct NewMessage {
  Message message;
  bool operator==(const NewMessage&) const = default;
};
struct NewRoom {
  Room room;
  bool operator==(const NewRoom&) const = default;
};
struct DeleteRoom {
  std::string roomid;
  bool operator==(const DeleteRoom&) const = default;
};

constexpr auto describe(const None*) {
  return json::unit("None");
}
constexpr auto describe(const NewMessage*) {
  return json::newtype("NewMessage", &NewMessage::message);
}
constexpr auto describe(const NewRoom*) {
  return json::newtype("NewRoom", &NewRoom::room);
}
// The payload is the bare roomid string, where NewRoom's is a whole Room.
constexpr auto describe(const DeleteRoom*) {
  return json::newtype("DeleteRoom", &DeleteRoom::roomid);
}

}  // namespace events

using Event = std::variant<events::None, events::NewMessage, events::NewRoom, events::DeleteRoom>;

}  // namespace vesper::chat
