#pragma once
// CServer: one joined chat server with its open connection, rooms and messages. Copies share the
// connection (and its reopened successors); it closes when the last copy is gone.

#include <cstdint>
#include <string>
#include <vector>

#include "server/src/types/client.hpp"
#include "server/src/types/records.hpp"
#include "src/types/held_messages.hpp"
#include "src/types/message_relations.hpp"
#include "src/types/server_address.hpp"
#include "src/types/stored_chat_client.hpp"
#include "src/types/text_message_index.hpp"

namespace vesper::types {

struct CServer {
  StoredChatClient chat_client;  // every job that talks to this server uses its current client
  std::string server_id{};       // the server's own identity; its key in the whole client
  std::string domain{};          // host part of the address it was reached at
  std::uint16_t port = 0;
  bool is_admin = false;
  bool is_owner = false;
  std::vector<chat::Room> rooms{};    // in the order received
  std::int64_t last_event_index = 0;  // highest event index applied from its event stream
  HeldMessages messages{};            // all rooms together, in arrival order

  // No message in `messages` has a greater id, so the frame step can tell a new message from one
  // already held without searching (servers usually send ids in increasing order). Meaningful only
  // while `messages` is not empty; kept up to date by append_message_once.
  std::int64_t highest_message_id = 0;

  // The text messages of `messages` by room, for drawing only what is in view; kept up to date by
  // append_message_once, the only way messages are added.
  TextMessageIndex text_index{};
  // What its messages say about one another (replies, edits, reactions, redactions), for a view
  // that shows them; kept up to date the same way.
  MessageRelations relations{};

  // Which fetch produced this record: fetches are numbered as they start, and a refresh never
  // replaces what a later fetch brought (a fetch started before a join can end after one started
  // after it).
  std::uint64_t fetch_sequence = 0;

  // Where it was reached: the domain and port it keeps, never its address text read again.
  ServerAddress address() const { return {domain, port}; }
  // The same without a copy, for lookups made in every frame.
  bool is_at(const ServerAddress& address) const {
    return domain == address.domain && port == address.port;
  }
};

}  // namespace vesper::types
