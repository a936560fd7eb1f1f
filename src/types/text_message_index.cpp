#include "src/types/text_message_index.hpp"

#include <algorithm>

namespace vesper::types {

std::uint32_t line_count(std::string_view text) {
  return 1 + static_cast<std::uint32_t>(std::count(text.begin(), text.end(), '\n'));
}

void TextMessageIndex::add(const chat::Message& message, std::uint32_t position) {
  const auto* text = std::get_if<chat::content::Text>(&message.data);
  if (!text) return;
  auto found = rooms_.find(std::string_view(message.room.roomid));
  if (found == rooms_.end()) found = rooms_.emplace(message.room.roomid, Room{}).first;
  Room& room = found->second;
  room.positions.push_back(position);
  room.lines_up_to.push_back(room.total_lines() + line_count(text->text));
}

const TextMessageIndex::Room* TextMessageIndex::room(std::string_view roomid) const {
  const auto found = rooms_.find(roomid);
  return found == rooms_.end() ? nullptr : &found->second;
}

}  // namespace vesper::types
