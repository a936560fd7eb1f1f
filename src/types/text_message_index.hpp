#pragma once
// Where a server's text messages sit in its message list, room by room, so the message view can
// find the rows in sight without walking every stored message.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "server/src/types/records.hpp"

namespace vesper::types {

class TextMessageIndex {
 public:
  // How the message view laid out a room's messages: the lines each takes when wrapped at one
  // width. Kept beside the positions so that appended messages are laid out alone.
  struct Layout {
    float width = -1;
    float line_height = 0;
    std::vector<std::uint32_t> lines_up_to;  // lines of messages 0..i together
    bool finished = false;  // every message was laid out once; later ones are appended
    std::uint32_t total_lines() const { return lines_up_to.empty() ? 0 : lines_up_to.back(); }
  };

  struct Room {
    std::vector<std::uint32_t> positions;  // into the server's messages, in stored order
    Layout layout;                         // the one shown
    Layout next;  // being made for another width over a few frames, while `layout` is shown
  };

  // Takes note of the message just appended at `position`.
  void add(const chat::Message& message, std::uint32_t position);

  // The room's text messages; null when it has none.
  const Room* room(std::string_view roomid) const;
  Room* room(std::string_view roomid);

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
