/*
 * Checks how an address text becomes a host and a port, and how a connection attempt reports its
 * outcome. The splitting cases are plain calls against a table, while the connecting cases run as
 * coroutines on one io_context, each leaving its result in an optional that run_until watches.
 */
#include <gtest/gtest.h>

#include "rpc/connect.hpp"
#include "rpc/loopback.hpp"

namespace vesper::rpc {
namespace {

using namespace testing_support;

// Ports must fit 16 bits, so 65535 splits and 65536 does not; the brackets around ::1 are dropped
// from the host.
TEST(Address, SplitsHostAndDecimalPort) {
  const struct {
    const char* text;
    std::optional<std::pair<std::string, std::uint16_t>> parts;
  } cases[] = {
      {"localhost:5051", std::pair<std::string, std::uint16_t>{"localhost", 5051}},
      {"127.0.0.1:0", std::pair<std::string, std::uint16_t>{"127.0.0.1", 0}},
      {"[::1]:65535", std::pair<std::string, std::uint16_t>{"::1", 65535}},
      {"host:65536", std::nullopt},
      {"host:-1", std::nullopt},
      {"host:", std::nullopt},
      {"host", std::nullopt},
      {"host:50x", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto split = split_address(c.text);
    ASSERT_EQ(split.has_value(), c.parts.has_value()) << c.text;
    if (split) {
      EXPECT_EQ(split->host, c.parts->first);
      EXPECT_EQ(split->port, c.parts->second);
    }
  }
}

// The optional stays empty until the attempt ends, which sets one still running apart from one
// that ended in an error. It is held by reference, so it must outlive the coroutine.
asio::awaitable<void> try_connect(
    std::string address, std::optional<tl::expected<asio::ip::tcp::socket, std::string>>& out) {
  out = co_await connect(std::move(address));
}

TEST(Connect, TriesEveryResolvedAddressAndReportsTheLastError) {
  asio::io_context io;
  Listener listener(io);
  std::optional<tl::expected<asio::ip::tcp::socket, std::string>> by_name, refused, invalid;
  asio::co_spawn(
      io, [&]() -> asio::awaitable<void> { (void)co_await listener.accept(); }, asio::detached);
  // "localhost" may resolve to ::1 first, where nothing listens; the IPv4 address must still win.
  asio::co_spawn(io, try_connect("localhost:" + std::to_string(listener.port()), by_name),
                 asio::detached);
  ASSERT_TRUE(run_until(io, [&] { return by_name.has_value(); }));
  EXPECT_TRUE(*by_name) << by_name->error();

  // Port 1 on loopback has no listener here.
  asio::co_spawn(io, try_connect("127.0.0.1:1", refused), asio::detached);
  asio::co_spawn(io, try_connect("no-port-here", invalid), asio::detached);
  ASSERT_TRUE(run_until(io, [&] { return refused && invalid; }));
  ASSERT_FALSE(*refused);
  EXPECT_EQ(refused->error(), "Connection refused");
  ASSERT_FALSE(*invalid);
  EXPECT_EQ(invalid->error(), "invalid socket address");
}

}  // namespace
}  // namespace vesper::rpc
