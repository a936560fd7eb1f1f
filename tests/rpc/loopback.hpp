#pragma once
// A scripted peer for call-machinery tests: a listener on 127.0.0.1 port 0 whose test coroutine
// reads the client's frames and answers them byte for byte as the test decides.

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>
#include <chrono>
#include <optional>
#include <string>

#include "json/document.hpp"
#include "rpc/envelope.hpp"
#include "rpc/frame.hpp"
#include "server/src/types/protocol.hpp"

namespace vesper::testing_support {

using asio::ip::tcp;

class Listener {
 public:
  explicit Listener(asio::io_context& io)
      : acceptor_(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {}
  std::string address() const {
    return "127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port());
  }
  std::uint16_t port() const { return acceptor_.local_endpoint().port(); }
  asio::awaitable<tcp::socket> accept() {
    co_return co_await acceptor_.async_accept(asio::use_awaitable);
  }

 private:
  tcp::acceptor acceptor_;
};

// The server's end of one connection.
class Peer {
 public:
  explicit Peer(tcp::socket socket) : socket_(std::move(socket)) {}

  // The next payload the client sent, or nothing at end of stream.
  asio::awaitable<std::optional<std::string>> next_payload() {
    for (;;) {
      if (auto payload = decoder_.next()) co_return std::string(*payload);
      auto space = decoder_.prepare(4096);
      auto [error, n] =
          co_await socket_.async_read_some(asio::buffer(space.data(), space.size()),
                                           asio::experimental::as_tuple(asio::use_awaitable));
      if (error) co_return std::nullopt;
      decoder_.commit(n);
    }
  }

  // The next client message, decoded as the chat service's envelope.
  asio::awaitable<std::optional<rpc::CallMessage<chat::VesperChatRequest>>> next_message() {
    auto payload = co_await next_payload();
    if (!payload) co_return std::nullopt;
    auto message = json::decode<rpc::CallMessage<chat::VesperChatRequest>>(*payload);
    if (!message) co_return std::nullopt;
    co_return std::move(*message);
  }

  asio::awaitable<void> send_raw(std::string bytes) {
    co_await asio::async_write(socket_, asio::buffer(bytes), asio::use_awaitable);
  }

  asio::awaitable<void> send_payload(const std::string& payload) {
    std::string frame;
    rpc::append_frame(frame, payload);
    co_await send_raw(std::move(frame));
  }

  // Whether the client has written nothing more than what was read so far.
  bool nothing_more_received() const {
    std::error_code ignored;
    return decoder_.buffered() == 0 && socket_.available(ignored) == 0;
  }

  void close() {
    std::error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_both, ignored);
    socket_.close(ignored);
  }

 private:
  tcp::socket socket_;
  rpc::FrameDecoder decoder_;
};

inline std::string get_info_answer(std::uint64_t id, const std::string& server_id = "lobby") {
  return R"({"request_id":)" + std::to_string(id) +
         R"(,"message":{"Ok":{"GetInfo":{"server_id":")" + server_id + R"("}}}})";
}

inline std::uint64_t request_id(const rpc::CallMessage<chat::VesperChatRequest>& message) {
  if (const auto* request = std::get_if<rpc::RequestMessage<chat::VesperChatRequest>>(&message)) {
    return request->id;
  }
  return std::get<rpc::CancelMessage>(message).request_id;
}

inline bool is_cancel(const rpc::CallMessage<chat::VesperChatRequest>& message) {
  return std::holds_alternative<rpc::CancelMessage>(message);
}

// Runs the io_context until `done` holds, bounded so a broken test fails instead of hanging.
template <class Done>
bool run_until(asio::io_context& io, Done done,
               std::chrono::seconds bound = std::chrono::seconds(20)) {
  const auto give_up = std::chrono::steady_clock::now() + bound;
  while (!done()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    if (io.stopped()) io.restart();
    io.run_one_for(std::chrono::milliseconds(100));
  }
  return true;
}

}  // namespace vesper::testing_support
