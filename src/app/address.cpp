#include "src/app/address.hpp"

#include <charconv>

namespace vesper::app {

std::optional<ChatAddress> split_chat_address(std::string_view address) {
  const auto first_colon = address.find(':');
  if (first_colon == std::string_view::npos) return std::nullopt;
  const auto rest = address.substr(first_colon + 1);
  const auto port_text = rest.substr(0, rest.find(':'));
  std::uint16_t port = 0;
  const auto* end = port_text.data() + port_text.size();
  const auto [stopped, error] = std::from_chars(port_text.data(), end, port);
  if (port_text.empty() || error != std::errc{} || stopped != end) return std::nullopt;
  return ChatAddress{std::string(address.substr(0, first_colon)), port};
}

}  // namespace vesper::app
