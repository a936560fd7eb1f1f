#pragma once
// Where a chat server is reached: a domain and a port. The client keys everything it keeps per
// server by it (connections, pollers, layouts, cached histories, unread counts), since servers
// that share a server_id at different addresses are different servers.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vesper::types {

struct ServerAddress {
  std::string domain;
  std::uint16_t port = 0;

  // How an address text is read on first contact with a server (an address typed or listed by
  // the account): cut at every ":", the domain is the first piece and the port the second, read
  // as a decimal unsigned 16-bit number; nothing when there is no second piece or it is not such a
  // number. A known server is not read again from text: it keeps the domain and port it was
  // first reached at (CServer::address).
  //
  // Leading zeros are read ("host:05051" is port 5051) but not kept, so where the text as typed
  // matters (in the log), the text is kept beside the address.
  static std::optional<ServerAddress> split(std::string_view text);

  // The domain, ":" and the port in decimal: the text a connection to a known server is opened at.
  std::string text() const;

  auto operator<=>(const ServerAddress&) const = default;
};

}  // namespace vesper::types

template <>
struct std::hash<vesper::types::ServerAddress> {
  std::size_t operator()(const vesper::types::ServerAddress& address) const noexcept {
    const std::size_t domain = std::hash<std::string>{}(address.domain);
    return domain ^ (address.port + 0x9e3779b97f4a7c15u + (domain << 6) + (domain >> 2));
  }
};
