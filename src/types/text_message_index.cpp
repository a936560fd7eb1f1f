/*
 * Keeps one list of positions per room, filled message by message with add or joined from a later
 * index with append.
 */
#include "src/types/text_message_index.hpp"

namespace vesper::types {

void TextMessageIndex::add(const MessageView& message, std::uint32_t position) {
  if (!std::holds_alternative<content::Text>(message.data)) return;
  auto found = rooms_.find(std::string_view(message.room.roomid));
  if (found == rooms_.end()) found = rooms_.emplace(message.room.roomid, Room{}).first;
  found->second.positions.push_back(position);
}

void TextMessageIndex::append(const TextMessageIndex& later) {
  for (const auto& [roomid, room] : later.rooms_) {
    // Positions are copied unshifted, so `later` must count from the start of the same message
    // list.
    auto& positions = rooms_[roomid].positions;
    positions.insert(positions.end(), room.positions.begin(), room.positions.end());
  }
}

// Adding other rooms leaves the pointer valid, as unordered_map does not move its elements.
const TextMessageIndex::Room* TextMessageIndex::room(std::string_view roomid) const {
  const auto found = rooms_.find(roomid);
  return found == rooms_.end() ? nullptr : &found->second;
}

}  // namespace vesper::types
