/*
 * Turns an address text into a connected TCP socket. The text is split first, so a malformed one
 * fails before any lookup; the resolved endpoints are then tried one at a time until one accepts.
 * Failures come back as error text, not as exceptions from the awaited operations.
 */
#include "rpc/connect.hpp"

#include <asio/experimental/as_tuple.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <charconv>

namespace vesper::rpc {

std::optional<HostPort> split_address(std::string_view address) {
  const auto colon = address.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string_view host = address.substr(0, colon);
  const std::string_view port_text = address.substr(colon + 1);
  // "[::1]:80" splits at its last colon into "[::1]" and "80", and the host becomes "::1".
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  std::uint16_t port = 0;
  const auto [end, error] =
      std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
  // from_chars reports 65536 as out of range but stops quietly at the "x" of "80x", hence the
  // check on `end`.
  if (port_text.empty() || error != std::errc{} || end != port_text.data() + port_text.size()) {
    return std::nullopt;
  }
  return HostPort{std::string(host), port};
}

asio::awaitable<tl::expected<asio::ip::tcp::socket, std::string>> connect(std::string address) {
  const auto executor = co_await asio::this_coro::executor;
  const auto parts = split_address(address);
  if (!parts) co_return tl::unexpected(std::string("invalid socket address"));

  asio::ip::tcp::resolver resolver(executor);
  auto [resolve_error, endpoints] = co_await resolver.async_resolve(
      parts->host, std::to_string(parts->port), asio::experimental::as_tuple(asio::use_awaitable));
  if (resolve_error) co_return tl::unexpected(resolve_error.message());

  // Returned only if the loop below has no endpoint to try.
  std::string last_error = "could not resolve to any address";
  for (const auto& entry : endpoints) {
    asio::ip::tcp::socket socket(executor);
    auto [error] = co_await socket.async_connect(entry.endpoint(),
                                                 asio::experimental::as_tuple(asio::use_awaitable));
    if (!error) {
      std::error_code ignored;
      // Sends small frames without waiting to merge them; failing to set this leaves the
      // connection usable.
      socket.set_option(asio::ip::tcp::no_delay(true), ignored);
      co_return std::move(socket);
    }
    last_error = error.message();
  }
  co_return tl::unexpected(last_error);
}

}  // namespace vesper::rpc
