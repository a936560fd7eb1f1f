#pragma once
// Small builders of the records the client keeps, for tests that need them without a server.

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "server/src/types/client.hpp"
#include "src/types/c_server.hpp"

namespace vesper::testing_support {

// A chat client on a socket that never connects; its driver only runs if `io` does.
inline chat::VesperChatClient offline_chat_client(asio::io_context& io) {
  return chat::VesperChatClient(
      rpc::new_client<chat::ChatService>(rpc::ClientConfig{}, asio::ip::tcp::socket(io)));
}

inline types::CServer server_record(asio::io_context& io, std::string server_id,
                                    std::string domain = "chat.example",
                                    std::uint16_t port = 5051) {
  return types::CServer{.chat_client = offline_chat_client(io),
                        .server_id = std::move(server_id),
                        .domain = std::move(domain),
                        .port = port};
}

inline chat::Room room(std::int64_t id, std::string roomid) {
  return chat::Room{.id = id, .roomid = std::move(roomid)};
}

inline chat::Message text_message(std::int64_t id, std::string text,
                                  std::string roomid = "general") {
  return chat::Message{.id = id,
                       .timestamp = Timestamp{1714586649, 250000000},
                       .user = chat::User{.id = 12, .userid = "@ann:localhost", .name = "Ann"},
                       .room = room(1, std::move(roomid)),
                       .data = chat::content::Text{std::move(text)}};
}

// Wire records held as a server holds its messages.
inline types::HeldMessages held_of(const std::vector<chat::Message>& records) {
  types::HeldMessages held;
  for (const auto& record : records)
    held.push_back(record);
  return held;
}

// Held messages as the wire records they were, to compare with what was sent.
inline std::vector<chat::Message> wire_records(const types::HeldMessages& held) {
  std::vector<chat::Message> records;
  records.reserve(held.size());
  for (const auto& message : held)
    records.push_back(types::to_message(message));
  return records;
}

// What a chat server answers to "messages since `position`" from its history (in id order): at
// most `page` messages after the position, or from it on for a server whose bound is inclusive.
inline std::vector<chat::Message> page_since(const std::vector<chat::Message>& history,
                                             std::int64_t position, std::size_t page,
                                             bool inclusive) {
  std::vector<chat::Message> found;
  for (const auto& message : history) {
    if (found.size() == page) break;
    if (inclusive ? message.id >= position : message.id > position) found.push_back(message);
  }
  return found;
}

}  // namespace vesper::testing_support
