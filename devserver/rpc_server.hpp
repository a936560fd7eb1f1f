#pragma once
// The server side of the call envelope, shared by both services: accepts connections, reads
// CallMessage frames, runs every request as its own coroutine (so pipelined calls proceed
// concurrently and are answered in any order), stops a request's work on a cancel frame or when
// its deadline passes, and writes CallResponse frames whole, one after another.
//
// A connection that sends a malformed frame, an unknown variant or a frame over the size limit is
// closed with a warning; every other connection keeps being served.
//
// What connections may hold is bounded, each connection's share by itself and the whole by
// closing the connections that got nowhere the longest: requests in flight per connection and
// answers waiting to be sent (beyond either, the connection is not read until it catches up, and
// while its answers wait its next requests are not worked on), bytes buffered for all connections
// together (a frame larger than all of it is refused; when more is needed, the connection that
// has gone longest without finishing a frame and holds bytes is closed), how long a connection
// may go without finishing a frame, and how many may be open (at the limit, the one that has gone
// longest without finishing a frame makes room for a newcomer). Each refusal closes the
// connection with one warning.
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
  std::size_t max_requests_in_flight = 16;  // per connection; reading pauses at the limit
  // Per connection: beyond it, reading pauses and its requests read already wait to be worked on.
  std::size_t max_unsent_bytes = 4 * 1024 * 1024;
  std::size_t max_buffered_bytes = 256 * 1024 * 1024;  // all connections; see `budget`
  // Shared by the servers of one process; absent: one of max_buffered_bytes for this server.
  std::shared_ptr<ByteBudget> budget{};
  // Closed after this long without finishing a frame either way while no request is being worked
  // on; zero never closes. A client that polls every second never comes near it.
  std::chrono::milliseconds idle_timeout = std::chrono::minutes(1);
  // When the budget needs room, a connection that holds some of it is closed once it has gone
  // this long without finishing a frame (the one that has gone longest first).
  // A client that polls every second never goes that long.
  std::chrono::milliseconds stalled_to_make_room = std::chrono::seconds(2);
  // At the limit, the connection that has gone longest without finishing a frame is closed to make
  // room for a new one; with every one at work, the new one is closed as soon as accepted.
  std::size_t max_connections = 256;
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

  // Makes a request's answer, on its connection's strand.
  using MakeAnswer = std::function<Response()>;
  // A handler in two steps: the part that may wait (checking who asks, say), then how to make
  // the answer, which runs only once the connection's own answers leave room for it. Requests
  // that waited together then make their answers one after another, each only when its
  // connection has room, instead of all at once. Cancellation and exceptions as for Handler.
  using StagedHandler = std::function<asio::awaitable<MakeAnswer>(Request)>;

  // Binds on `executor`; connections are accepted once start() is called. `service_name` labels
  // log lines.
  static tl::expected<std::shared_ptr<RpcServer>, std::string> listen(
      asio::any_io_executor executor, const ListenOptions& options, std::string service_name,
      StagedHandler handler);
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
