#pragma once
// Where a server's text messages sit in its message list, room by room, with their line counts,
// so the message view can find the rows in sight without walking every stored message.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "server/src/types/records.hpp"

namespace vesper::types {

class TextMessageIndex {
 public:
  struct Room {
    std::vector<std::uint32_t> positions;    // into the server's messages, in stored order
    std::vector<std::uint32_t> lines_up_to;  // lines of the room's text messages 0..i together
    std::uint32_t total_lines() const { return lines_up_to.empty() ? 0 : lines_up_to.back(); }
  };

  // Takes note of the message just appended at `position`.
  void add(const chat::Message& message, std::uint32_t position);

  // The room's text messages; null when it has none.
  const Room* room(std::string_view roomid) const;

  bool operator==(const TextMessageIndex&) const = default;

 private:
  struct TransparentHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const {
      return std::hash<std::string_view>{}(text);
    }
  };
  std::unordered_map<std::string, Room, TransparentHash, std::equal_to<>> rooms_;
};

// Lines a text takes when shown as it is stored: one more than its line breaks.
std::uint32_t line_count(std::string_view text);

}  // namespace vesper::types
