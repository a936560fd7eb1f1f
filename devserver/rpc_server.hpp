#pragma once
// The server side of the call envelope, shared by both services: accepts connections, reads
// CallMessage frames, runs every request as its own coroutine (so pipelined calls proceed
// concurrently and are answered in any order), stops a request's work on a cancel frame or when
// its deadline passes, and writes CallResponse frames whole, one after another.
//
// A connection that sends a malformed frame, an unknown variant or a frame over the size limit is
// closed with a warning; every other connection keeps being served.
//
// What connections may hold is bounded: requests in flight per connection and answers waiting to
// be sent (beyond either, the connection is not read until it catches up), bytes buffered for all
// connections together (a frame that cannot be held is refused; new frames wait while the total
// is over), how long a connection may sit idle, and how many may be open (at the limit, the one
// idle the longest makes room for a newcomer). Each refusal closes the connection with one
// warning.
//
// The coroutine code lives in rpc_server_impl.hpp and is instantiated once per service.

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <tl/expected.hpp>

#include "devserver/connection_limits.hpp"

namespace vesper::devserver {

struct ListenOptions {
  std::string address = "127.0.0.1";
  std::uint16_t port = 0;  // 0 picks a free port
  std::size_t max_payload = 16 * 1024 * 1024;
  std::size_t max_requests_in_flight = 16;         // per connection; reading pauses at the limit
  std::size_t max_unsent_bytes = 4 * 1024 * 1024;  // per connection; reading pauses beyond it
  std::size_t max_buffered_bytes = 256 * 1024 * 1024;  // all connections; see `budget`
  // Shared by the servers of one process; absent: one of max_buffered_bytes for this server.
  std::shared_ptr<ByteBudget> budget{};
  // Closed after this long without a byte either way while no request is being worked on; zero
  // never closes.
  std::chrono::milliseconds idle_timeout = std::chrono::hours(1);
  // At the limit, the connection idle the longest (at least idle_to_make_room) is closed to make
  // room for a new one; with none idle that long, the new one is closed as soon as accepted.
  std::size_t max_connections = 256;
  std::chrono::milliseconds idle_to_make_room = std::chrono::seconds(10);
};

template <class Service>
class RpcServer {
 public:
  using Request = typename Service::Request;
  using Response = typename Service::Response;

  // Runs one request on its connection's strand. When the request is cancelled, the wait the
  // handler is suspended in ends with asio::error::operation_aborted and the answer is dropped.
  // An exception leaving the handler is answered with a CallFailure.
  using Handler = std::function<asio::awaitable<Response>(Request)>;

  // Binds on `executor`; connections are accepted once start() is called. `service_name` labels
  // log lines.
  static tl::expected<std::shared_ptr<RpcServer>, std::string> listen(
      asio::any_io_executor executor, const ListenOptions& options, std::string service_name,
      Handler handler);

  asio::ip::tcp::endpoint endpoint() const { return endpoint_; }

  void start();

  // Stops accepting and closes every connection; requests still running are cancelled. Safe to
  // call from any thread, and more than once. The future is ready once the listening socket is
  // closed, so that the port can be bound again; never wait for it on one of the server's threads.
  std::shared_future<void> stop();

  struct State;
  explicit RpcServer(std::shared_ptr<State> state, asio::ip::tcp::endpoint endpoint)
      : state_(std::move(state)), endpoint_(endpoint) {}
  ~RpcServer();

 private:
  std::shared_ptr<State> state_;
  asio::ip::tcp::endpoint endpoint_;
};

}  // namespace vesper::devserver
