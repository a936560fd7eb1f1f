#include "loopback_server.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include "bench/machine.hpp"
#include "rpc/frame.hpp"

namespace vesper::bench {

using asio::ip::tcp;
constexpr auto as_tuple_awaitable = asio::experimental::as_tuple(asio::use_awaitable);

std::optional<std::string_view> scan_request_id(std::string_view payload) {
  if (!payload.starts_with("{\"Request\":")) return std::nullopt;
  constexpr std::string_view id_key = "\"id\":";
  const std::size_t key = payload.find(id_key);
  if (key == std::string_view::npos) return std::nullopt;
  const std::size_t start = key + id_key.size();
  std::size_t end = start;
  while (end < payload.size() && payload[end] >= '0' && payload[end] <= '9')
    ++end;
  if (end == start) return std::nullopt;
  return payload.substr(start, end - start);
}

LoopbackServer::LoopbackServer(std::string_view answer_message, std::optional<int> processor)
    : acceptor_(io_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)),
      answer_prefix_("{\"request_id\":"),
      answer_suffix_(",\"message\":" + std::string(answer_message) + "}"),
      port_(acceptor_.local_endpoint().port()) {
  asio::co_spawn(io_, accept_loop(), asio::detached);
  thread_ = std::thread([this, processor] {
    if (processor) (void)pin_this_thread(*processor);
    io_.run();
  });
}

LoopbackServer::~LoopbackServer() {
  asio::post(io_, [this] {
    std::error_code ignored;
    acceptor_.close(ignored);
    io_.stop();
  });
  thread_.join();
}

asio::awaitable<void> LoopbackServer::accept_loop() {
  for (;;) {
    auto [error, socket] = co_await acceptor_.async_accept(as_tuple_awaitable);
    if (error) co_return;
    socket.set_option(tcp::no_delay(true));
    asio::co_spawn(io_, serve(std::move(socket)), asio::detached);
  }
}

asio::awaitable<void> LoopbackServer::serve(tcp::socket socket) {
  rpc::FrameDecoder decoder;
  std::string answers;
  for (;;) {
    const auto space = decoder.prepare(64 * 1024);
    auto [read_error, received] = co_await socket.async_read_some(
        asio::buffer(space.data(), space.size()), as_tuple_awaitable);
    if (read_error) co_return;
    decoder.commit(received);
    // Every request that arrived in this read is answered in one write.
    answers.clear();
    while (const auto payload = decoder.next()) {
      const auto id = scan_request_id(*payload);
      if (!id) continue;
      rpc::FrameWriter frame(answers);
      answers += answer_prefix_;
      answers += *id;
      answers += answer_suffix_;
      (void)frame.finish();  // a few dozen bytes
    }
    if (answers.empty()) continue;
    auto [write_error, written] =
        co_await asio::async_write(socket, asio::buffer(answers), as_tuple_awaitable);
    if (write_error) co_return;
  }
}

}  // namespace vesper::bench
