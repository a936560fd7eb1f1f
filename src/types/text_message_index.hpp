#pragma once
// Where a server's text messages sit in its message list, room by room, so the message view can
// find the rows in sight without walking every stored message.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "src/types/held_messages.hpp"

namespace vesper::types {

class TextMessageIndex {
 public:
  struct Room {
    std::vector<std::uint32_t> positions;  // into the server's messages, in stored order
  };

  // Takes note of the message just appended at `position`.
  void add(const MessageView& message, std::uint32_t position);
  // Takes note of what `later` noted, all of it at positions after those noted here.
  void append(const TextMessageIndex& later);

  // The room's text messages; null when it has none.
  const Room* room(std::string_view roomid) const;

 private:
  struct TransparentHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const {
      return std::hash<std::string_view>{}(text);
    }
  };
  std::unordered_map<std::string, Room, TransparentHash, std::equal_to<>> rooms_;
};

}  // namespace vesper::types
