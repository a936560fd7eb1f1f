/*
 * Turns an address text into a domain and port and back, refusing a text whose second piece is not
 * wholly a port.
 */
#include "src/types/server_address.hpp"

#include <charconv>

namespace vesper::types {

std::optional<ServerAddress> ServerAddress::split(std::string_view text) {
  const auto first_colon = text.find(':');
  if (first_colon == std::string_view::npos) return std::nullopt;
  const auto rest = text.substr(first_colon + 1);
  const auto port_text = rest.substr(0, rest.find(':'));
  std::uint16_t port = 0;
  const auto* end = port_text.data() + port_text.size();
  const auto [stopped, error] = std::from_chars(port_text.data(), end, port);
  // from_chars stops at a non-digit without an error, so "50x" fails on `stopped`, while 70000
  // fails as out of range.
  if (port_text.empty() || error != std::errc{} || stopped != end) return std::nullopt;
  return ServerAddress{std::string(text.substr(0, first_colon)), port};
}

std::string ServerAddress::text() const {
  return domain + ":" + std::to_string(port);
}

}  // namespace vesper::types
