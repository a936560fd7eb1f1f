#pragma once
// Opening a connection from an address text: a host name or address, ":", a decimal port.

#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

namespace vesper::rpc {

struct HostPort {
  std::string host;
  std::uint16_t port = 0;
};

// Splits "host:port" at its last ":" (an IPv6 literal may be bracketed); nullopt when the port is
// not a decimal number from 0 to 65535.
std::optional<HostPort> split_address(std::string_view address);

// Resolves the address and tries each resolved endpoint in order; the error text of the last
// failed attempt on failure.
asio::awaitable<tl::expected<asio::ip::tcp::socket, std::string>> connect(std::string address);

}  // namespace vesper::rpc
