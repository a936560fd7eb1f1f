#pragma once
// Reading a chat server's identity from an address text on first contact.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vesper::app {

struct ChatAddress {
  std::string domain;
  std::uint16_t port = 0;
  bool operator==(const ChatAddress&) const = default;
};

// Cuts the text at every ":": the domain is the first piece, the port the second read as a decimal
// unsigned 16-bit number; nothing when there is no second piece or it is not such a number.
std::optional<ChatAddress> split_chat_address(std::string_view address);

}  // namespace vesper::app
