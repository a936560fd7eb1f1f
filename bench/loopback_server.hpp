#pragma once
// A loopback server for the calls benchmark: it answers every request frame at once with the
// same pre-encoded answer, carrying the request's id, on its own thread and io_context.

#include <asio/awaitable.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace vesper::bench {

// The id of a request payload, found by scanning instead of parsing: the context written before
// it has no member named "id". Nothing for a cancel or anything else that is not a request.
std::optional<std::string_view> scan_request_id(std::string_view payload);

class LoopbackServer {
 public:
  // Listens on 127.0.0.1 on a free port. `answer_message` is the JSON of every answer's
  // "message" member, for example {"Ok":{"GetInfo":{"server_id":"lobby"}}}. With a `processor`
  // the server's thread runs on that one only.
  explicit LoopbackServer(std::string_view answer_message, std::optional<int> processor = {});
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  std::uint16_t port() const { return port_; }

 private:
  asio::awaitable<void> accept_loop();
  asio::awaitable<void> serve(asio::ip::tcp::socket socket);

  asio::io_context io_;
  asio::ip::tcp::acceptor acceptor_;
  std::string answer_prefix_;  // the answer frame's payload up to the id
  std::string answer_suffix_;  // and after it
  std::uint16_t port_ = 0;
  std::thread thread_;
};

}  // namespace vesper::bench
