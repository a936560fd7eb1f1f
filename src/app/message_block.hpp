#pragma once
// The message cache's stored form of a run of one server's messages: one block of bytes of our
// own, read straight into a server's held messages. The users and rooms a block's messages name are
// kept once at its head, since a server's consecutive messages mostly repeat a few of them.
//
// A block is read from a file that may be damaged: every length and index is checked against the
// bytes that are there, and a block that does not read exactly is refused whole, never half used.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "server/src/types/records.hpp"
#include "src/types/held_messages.hpp"

namespace vesper::app::message_block {

// The block layout's own number, the first byte of every block.
constexpr std::uint8_t format = 1;

// A writer starts a new block past either limit; a single longer message makes a block alone.
// Small enough that appending one message rewrites little, large enough that reading is mostly
// decoding rather than fetching rows.
constexpr std::size_t max_bytes = 64 * 1024;
constexpr std::size_t max_messages = 1024;

// Builds one block from messages given in increasing id order.
class Writer {
 public:
  // Whether the block has reached a limit; an empty block takes any message.
  bool full() const;
  void add(const types::MessageView& message);
  void add(const chat::Message& message) { add(types::view_of(message)); }

  std::size_t count() const { return count_; }
  std::size_t size() const;
  std::int64_t first_id() const { return first_id_; }
  std::int64_t last_id() const { return last_id_; }

  // The block's bytes; the writer starts empty again.
  std::string finish();

 private:
  std::uint16_t user_index(const chat::User& user);
  std::uint16_t room_index(const chat::Room& room);

  std::string users_, rooms_, messages_;
  std::unordered_map<std::string, std::uint16_t> user_indexes_, room_indexes_;
  std::string entry_;  // scratch for an entry being looked up
  std::size_t count_ = 0;
  std::int64_t first_id_ = 0;
  std::int64_t last_id_ = 0;
};

struct Summary {
  std::size_t count = 0;
  std::int64_t first_id = 0;
  std::int64_t last_id = 0;
  auto operator<=>(const Summary&) const = default;
};

// Appends the block's messages to `out`; nullopt when the bytes are not a whole block of this
// format, or its ids do not increase (what `out` then holds is of no use). A caller that reads
// many blocks into one list reserves room for all of them first: this reserves none.
std::optional<Summary> read(std::string_view bytes, types::HeldMessages& out);

// Whether the block names the room; nullopt when its head is damaged.
std::optional<bool> names_room(std::string_view bytes, std::string_view roomid);

}  // namespace vesper::app::message_block
