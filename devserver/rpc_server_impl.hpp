#pragma once
// The coroutines behind RpcServer. Include this only in the one source file per service that
// instantiates it.
//
// Everything a connection owns (socket, decoder, in-flight table, write buffer, timers) is touched
// only on that connection's strand, and so are the request coroutines, which is what makes
// emitting their cancellation signals safe.

#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>
#include <chrono>
#include <future>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "devserver/rpc_server.hpp"
#include "rpc/envelope.hpp"
#include "rpc/frame.hpp"
#include "rpc/json/document.hpp"
#include "shared/log.hpp"

namespace vesper::devserver {

inline constexpr auto rpc_log_target = "vesper_devserver::rpc";

namespace detail {

using asio::use_awaitable;
using asio::experimental::as_tuple;

// A deadline as the wire carries it, bounded so that a huge value cannot overflow the clock.
inline std::chrono::steady_clock::duration time_left(const rpc::Duration& left) {
  constexpr std::uint64_t longest = 365ull * 24 * 3600;
  if (left.secs >= longest) return std::chrono::seconds(longest);
  return std::chrono::seconds(left.secs) + std::chrono::nanoseconds(left.nanos);
}

template <class Service>
class Session : public std::enable_shared_from_this<Session<Service>> {
 public:
  using Request = typename Service::Request;
  using Response = typename Service::Response;
  using Handler = typename RpcServer<Service>::Handler;
  using Strand = asio::strand<asio::any_io_executor>;

  Session(asio::ip::tcp::socket socket, std::shared_ptr<const Handler> handler,
          const ListenOptions& options, std::string label)
      : strand_(asio::make_strand(socket.get_executor())),
        socket_(std::move(socket)),
        handler_(std::move(handler)),
        max_in_flight_(options.max_requests_in_flight),
        max_payload_(options.max_payload),
        writer_wake_(strand_, asio::steady_timer::time_point::max()),
        reader_wake_(strand_, asio::steady_timer::time_point::max()),
        label_(std::move(label)),
        log_(log::get(rpc_log_target)) {}

  void start() {
    auto self = this->shared_from_this();
    asio::co_spawn(strand_, read_loop(self), asio::detached);
    asio::co_spawn(strand_, write_loop(self), asio::detached);
  }

  // Closes the connection from any thread.
  void close_soon() {
    asio::post(strand_, [self = this->shared_from_this()] { self->close(); });
  }

 private:
  struct Call {
    Call(const Strand& strand, std::uint64_t id) : id(id), deadline(strand) {}
    std::uint64_t id;
    asio::steady_timer deadline;
    asio::cancellation_signal signal;
    bool stopped = false;  // cancelled or expired: its work stops and its answer is dropped
  };

  asio::awaitable<void> read_loop(std::shared_ptr<Session> self);
  asio::awaitable<void> write_loop(std::shared_ptr<Session> self);
  asio::awaitable<void> serve(std::shared_ptr<Session> self, std::shared_ptr<Call> call,
                              Request request);

  // False when the connection must be closed.
  bool dispatch(rpc::RequestMessage<Request>&& message);
  void dispatch(const rpc::CancelMessage& message);
  void stop(Call& call) {
    if (call.stopped) return;
    call.stopped = true;
    call.deadline.cancel();
    call.signal.emit(asio::cancellation_type::terminal);
  }
  void answer(rpc::CallResponse<Response>&& response);
  void refuse(std::string_view reason);
  void close();

  Strand strand_;
  asio::ip::tcp::socket socket_;
  std::shared_ptr<const Handler> handler_;
  std::size_t max_in_flight_;
  std::size_t max_payload_;  // refused from the header, before its payload is buffered
  rpc::FrameDecoder decoder_;
  json::Parser parser_;
  std::unordered_map<std::uint64_t, std::shared_ptr<Call>> in_flight_;
  std::string write_buffer_;  // whole frames queued since the last write began
  std::string being_written_;
  asio::steady_timer writer_wake_;
  asio::steady_timer reader_wake_;  // woken when a request finishes or a write completes
  bool reading_done_ = false;       // the client ended its side; finish what is in flight
  bool closed_ = false;
  std::string label_;
  std::shared_ptr<spdlog::logger> log_;
};

template <class Service>
asio::awaitable<void> Session<Service>::read_loop([[maybe_unused]] std::shared_ptr<Session> self) {
  static_assert(rpc::FrameDecoder::padding >= simdjson::SIMDJSON_PADDING);
  constexpr std::size_t read_size = 64 * 1024;
  constexpr std::size_t max_unsent = 16 * 1024 * 1024;
  while (!closed_) {
    // A client that sends faster than it reads its answers is not read from until it catches up.
    while (!closed_ &&
           (in_flight_.size() >= max_in_flight_ || write_buffer_.size() >= max_unsent)) {
      co_await reader_wake_.async_wait(as_tuple(use_awaitable));
    }
    if (closed_) co_return;
    const auto space = decoder_.prepare(read_size);
    auto [error, received] = co_await socket_.async_read_some(
        asio::buffer(space.data(), space.size()), as_tuple(use_awaitable));
    if (closed_) co_return;
    if (error) {
      if (error != asio::error::eof) log_->info("{}: read failed: {}", label_, error.message());
      reading_done_ = true;
      writer_wake_.cancel();  // the writer closes once everything in flight is answered
      co_return;
    }
    decoder_.commit(received);
    for (;;) {
      if (const auto length = decoder_.announced_length(); length && *length > max_payload_) {
        refuse("a frame is larger than the server accepts");
        co_return;
      }
      const auto payload = decoder_.next();
      if (!payload) break;
      auto message = json::decode<rpc::CallMessage<Request>>(parser_, *payload, true);
      if (!message) {
        refuse("unreadable frame: " + message.error().describe());
        co_return;
      }
      if (auto* request = std::get_if<rpc::RequestMessage<Request>>(&*message)) {
        if (!dispatch(std::move(*request))) co_return;
      } else {
        dispatch(std::get<rpc::CancelMessage>(*message));
      }
    }
  }
}

template <class Service>
bool Session<Service>::dispatch(rpc::RequestMessage<Request>&& message) {
  const std::uint64_t id = message.id;
  if (in_flight_.contains(id)) {
    refuse("request id " + std::to_string(id) + " is already in flight");
    return false;
  }
  if (message.context.deadline == rpc::Duration{}) {
    log_->debug("{}: request {} arrived after its deadline", label_, id);
    return true;
  }
  log_->debug("{}: request {} {}", label_, id, json::variant_name(message.message));
  auto call = std::make_shared<Call>(strand_, id);
  in_flight_.emplace(id, call);
  call->deadline.expires_after(time_left(message.context.deadline));
  call->deadline.async_wait([self = this->shared_from_this(), call](std::error_code error) {
    if (error) return;
    self->log_->debug("{}: request {} passed its deadline", self->label_, call->id);
    self->stop(*call);
  });
  // The completion handler keeps the call, and with it the signal its slot lives in, until the
  // coroutine is entirely finished.
  asio::co_spawn(strand_, serve(this->shared_from_this(), call, std::move(message.message)),
                 asio::bind_cancellation_slot(call->signal.slot(), [call](std::exception_ptr) {}));
  return true;
}

template <class Service>
void Session<Service>::dispatch(const rpc::CancelMessage& message) {
  const auto found = in_flight_.find(message.request_id);
  if (found == in_flight_.end()) return;  // already answered: nothing left to stop
  log_->debug("{}: request {} cancelled", label_, message.request_id);
  stop(*found->second);
}

// GCC 12 inlines Asio's frame allocator (global operator new behind a recycling cache) next to the
// frame's own operator delete and wrongly reports the pair as mismatched.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
template <class Service>
asio::awaitable<void> Session<Service>::serve([[maybe_unused]] std::shared_ptr<Session> self,
                                              std::shared_ptr<Call> call, Request request) {
  std::optional<rpc::CallResponse<Response>> response;
  try {
    Response value = co_await (*handler_)(std::move(request));
    response = rpc::CallResponse<Response>{call->id, std::move(value)};
  } catch (const std::exception& error) {
    if (!call->stopped) {
      log_->error("{}: request {} failed: {}", label_, call->id, error.what());
      response = rpc::CallResponse<Response>{
          call->id,
          tl::unexpected(rpc::CallFailure{rpc::CallFailureKind::Other, "internal failure"})};
    }
  }
  call->deadline.cancel();
  in_flight_.erase(call->id);
  reader_wake_.cancel();
  writer_wake_.cancel();
  if (response && !call->stopped && !closed_) answer(std::move(*response));
}
#pragma GCC diagnostic pop

template <class Service>
void Session<Service>::answer(rpc::CallResponse<Response>&& response) {
  rpc::FrameWriter frame(write_buffer_);
  json::encode_into(write_buffer_, response);
  if (!frame.finish()) {
    log_->error("{}: the answer to request {} does not fit in a frame", label_,
                response.request_id);
    rpc::FrameWriter failure(write_buffer_);
    json::encode_into(
        write_buffer_,
        rpc::CallResponse<Response>{
            response.request_id, tl::unexpected(rpc::CallFailure{rpc::CallFailureKind::InvalidData,
                                                                 "the answer is too large"})});
    (void)failure.finish();  // a failure is far below the frame limit
  }
  writer_wake_.cancel();
}

template <class Service>
void Session<Service>::refuse(std::string_view reason) {
  // The reason may quote what the client sent: keep it to one short line.
  std::string shown(reason.substr(0, 300));
  for (char& c : shown) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  }
  log_->warn("{}: closing the connection: {}", label_, shown);
  close();
}

template <class Service>
void Session<Service>::close() {
  if (closed_) return;
  closed_ = true;
  for (auto& [id, call] : in_flight_)
    stop(*call);
  std::error_code ignored;
  socket_.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
  socket_.close(ignored);
  writer_wake_.cancel();
  reader_wake_.cancel();
  log_->debug("{}: closed", label_);
}

template <class Service>
asio::awaitable<void> Session<Service>::write_loop([[maybe_unused]] std::shared_ptr<Session> self) {
  while (!closed_) {
    if (write_buffer_.empty()) {
      if (reading_done_ && in_flight_.empty()) {
        close();
        co_return;
      }
      co_await writer_wake_.async_wait(as_tuple(use_awaitable));
      continue;
    }
    std::swap(write_buffer_, being_written_);
    auto [error, written] =
        co_await asio::async_write(socket_, asio::buffer(being_written_), as_tuple(use_awaitable));
    being_written_.clear();
    reader_wake_.cancel();
    if (error && !closed_) {
      log_->info("{}: write failed: {}", label_, error.message());
      close();
    }
  }
}

}  // namespace detail

template <class Service>
struct RpcServer<Service>::State : std::enable_shared_from_this<State> {
  State(asio::any_io_executor executor, ListenOptions options, std::string service_name,
        Handler handler)
      : executor(executor),
        strand(asio::make_strand(executor)),
        acceptor(strand),
        options(std::move(options)),
        service_name(std::move(service_name)),
        handler(std::make_shared<const Handler>(std::move(handler))),
        log(log::get(rpc_log_target)) {}

  asio::awaitable<void> accept_loop(std::shared_ptr<State> self);

  asio::any_io_executor executor;
  asio::strand<asio::any_io_executor> strand;  // the acceptor's
  asio::ip::tcp::acceptor acceptor;
  ListenOptions options;
  std::string service_name;
  std::shared_ptr<const Handler> handler;
  std::shared_ptr<spdlog::logger> log;

  std::mutex sessions_mutex;  // the accept loop and stop() may run on different threads
  std::vector<std::weak_ptr<detail::Session<Service>>> sessions;
  bool stopped = false;
  std::shared_future<void> acceptor_closed;
  std::uint64_t accepted = 0;
};

template <class Service>
asio::awaitable<void> RpcServer<Service>::State::accept_loop(
    [[maybe_unused]] std::shared_ptr<State> self) {
  using detail::as_tuple;
  using detail::use_awaitable;
  for (;;) {
    // Each connection gets its own strand on the shared executor, not the acceptor's.
    auto [error, socket] = co_await acceptor.async_accept(executor, as_tuple(use_awaitable));
    if (error == asio::error::operation_aborted || !acceptor.is_open()) co_return;
    if (error) {
      // Out of descriptors, typically: back off briefly instead of spinning on the error.
      log->warn("{}: accepting a connection failed: {}", service_name, error.message());
      asio::steady_timer pause(strand, std::chrono::milliseconds(100));
      co_await pause.async_wait(as_tuple(use_awaitable));
      continue;
    }
    std::error_code ignored;
    socket.set_option(asio::ip::tcp::no_delay(true), ignored);
    const auto peer = socket.remote_endpoint(ignored);
    auto session = std::make_shared<detail::Session<Service>>(
        std::move(socket), handler, options,
        fmt::format("{} connection {} from {}:{}", service_name, ++accepted,
                    peer.address().to_string(), peer.port()));
    {
      std::lock_guard lock(sessions_mutex);
      if (stopped) co_return;
      std::erase_if(sessions, [](const auto& weak) { return weak.expired(); });
      sessions.push_back(session);
    }
    session->start();
  }
}

template <class Service>
tl::expected<std::shared_ptr<RpcServer<Service>>, std::string> RpcServer<Service>::listen(
    asio::any_io_executor executor, const ListenOptions& options, std::string service_name,
    Handler handler) {
  auto state =
      std::make_shared<State>(executor, options, std::move(service_name), std::move(handler));
  std::error_code error;
  const auto address = asio::ip::make_address(options.address, error);
  if (error) return tl::unexpected("invalid listen address " + options.address);
  const asio::ip::tcp::endpoint wanted(address, options.port);
  auto& acceptor = state->acceptor;
  acceptor.open(wanted.protocol(), error);
  if (!error) acceptor.set_option(asio::ip::tcp::acceptor::reuse_address(true), error);
  if (!error) acceptor.bind(wanted, error);
  if (!error) acceptor.listen(asio::socket_base::max_listen_connections, error);
  if (error) {
    return tl::unexpected(
        fmt::format("cannot listen on {}:{}: {}", options.address, options.port, error.message()));
  }
  const auto bound = state->acceptor.local_endpoint(error);
  if (error) return tl::unexpected("cannot read the bound address: " + error.message());
  return std::make_shared<RpcServer>(std::move(state), bound);
}

template <class Service>
void RpcServer<Service>::start() {
  asio::co_spawn(state_->strand, state_->accept_loop(state_), asio::detached);
}

template <class Service>
std::shared_future<void> RpcServer<Service>::stop() {
  std::vector<std::shared_ptr<detail::Session<Service>>> open;
  auto closed = std::make_shared<std::promise<void>>();
  {
    std::lock_guard lock(state_->sessions_mutex);
    if (state_->stopped) return state_->acceptor_closed;
    state_->stopped = true;
    state_->acceptor_closed = closed->get_future().share();
    for (auto& weak : state_->sessions) {
      if (auto session = weak.lock()) open.push_back(std::move(session));
    }
    state_->sessions.clear();
  }
  // The acceptor belongs to its strand; the promise is kept when its handler runs, or broken if
  // the loop is shut down first, and either way a waiter wakes.
  asio::post(state_->strand, [state = state_, closed] {
    std::error_code ignored;
    state->acceptor.close(ignored);
    closed->set_value();
  });
  for (auto& session : open)
    session->close_soon();
  return state_->acceptor_closed;
}

template <class Service>
RpcServer<Service>::~RpcServer() {
  (void)stop();
}

}  // namespace vesper::devserver
