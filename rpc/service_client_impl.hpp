#pragma once
// The connection driver behind ServiceClient. Include this only in the one source file per service
// that instantiates it: it carries the coroutine code, which is slow to compile.
//
// Everything a connection owns (socket, pending queue, in-flight table, write buffer, timers) is
// touched only on its strand, so none of it is locked. Callers reach the strand through co_spawn;
// a call's outcome is handed back through a timer that the driver cancels once the outcome is set.

#include <fmt/format.h>

#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/system_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>
#include <atomic>
#include <cstdint>
#include <deque>
#include <optional>
#include <random>
#include <unordered_map>

#include "rpc/frame.hpp"
#include "rpc/json/document.hpp"
#include "rpc/service_client.hpp"
#include "shared/log.hpp"

namespace vesper::rpc {

inline constexpr auto client_log_target = "vesper_rpc::client";

// The call a log line concerns, written "name{request_id=id}". It is formatted only when its line
// is logged: at a level that drops the per-call lines, building the text for every call anyway
// cost the driver more than all the rest of its logging.
struct CallSpan {
  std::string_view name;
  std::uint64_t id;
};

}  // namespace vesper::rpc

template <>
struct fmt::formatter<vesper::rpc::CallSpan> {
  constexpr auto parse(fmt::format_parse_context& context) { return context.begin(); }
  template <class Context>
  auto format(const vesper::rpc::CallSpan& span, Context& context) const {
    return fmt::format_to(context.out(), "{}{{request_id={}}}", span.name, span.id);
  }
};

namespace vesper::rpc {

template <class Service>
class Connection : public std::enable_shared_from_this<Connection<Service>> {
 public:
  using Request = typename Service::Request;
  using Response = typename Service::Response;
  using Outcome = tl::expected<Response, CallError>;
  using Strand = asio::strand<asio::any_io_executor>;

  Connection(const ClientConfig& config, asio::ip::tcp::socket socket)
      : config_(config),
        strand_(asio::make_strand(socket.get_executor())),
        on_strand_(strand_),
        socket_(std::move(socket)),
        writer_wake_(strand_, asio::steady_timer::time_point::max()),
        random_(std::random_device{}()),
        log_(log::get(client_log_target)) {}

  void start() {
    auto self = this->shared_from_this();
    asio::co_spawn(strand_, read_loop(self), asio::detached);
    asio::co_spawn(strand_, write_loop(self), asio::detached);
  }

  const Strand& strand() const { return strand_; }
  const asio::any_io_executor& on_strand() const { return on_strand_; }
  bool running() const { return !ended_.load(); }
  std::uint64_t take_request_id() { return next_request_id_.fetch_add(1); }

  // Runs on the strand for the whole call. `keep_alive` counts the caller among the handles.
  template <class KeepAlive>
  asio::awaitable<Outcome> run_call(KeepAlive keep_alive, std::uint64_t id, CallContext context,
                                    Request request, std::string_view name);

  // The last ServiceClient handle is gone.
  void release();

 private:
  struct Call {
    Call(const asio::any_io_executor& strand, std::uint64_t id, CallContext context,
         Request request, std::string_view name)
        : id(id),
          context(context),
          request(std::move(request)),
          name(name),
          reply(strand, asio::steady_timer::time_point::max()),
          deadline(strand) {}

    enum class State { Pending, InFlight, Done };

    std::uint64_t id;
    CallContext context;
    Request request;
    std::string_view name;
    asio::steady_timer reply;  // cancelled once `outcome` is set
    asio::system_timer deadline;
    std::optional<Outcome> outcome;
    State state = State::Pending;
  };

  // A call whose coroutine is destroyed before its outcome arrives (its executor went away) is
  // handed back to the driver to cancel.
  struct AbandonGuard {
    std::shared_ptr<Connection> connection;
    std::shared_ptr<Call> call;
    ~AbandonGuard() {
      if (call->state == Call::State::Done) return;
      asio::post(connection->strand_,
                 [connection = connection, call = call] { connection->abandon(call); });
    }
  };

  asio::awaitable<void> read_loop(std::shared_ptr<Connection> self);
  asio::awaitable<void> write_loop(std::shared_ptr<Connection> self);

  void pump();
  void deliver(CallResponse<Response>&& response);
  void expire(const std::shared_ptr<Call>& call);
  void abandon(const std::shared_ptr<Call>& call);
  void complete(Call& call, Outcome outcome);
  void fail_reading(const std::string& error);
  void end();
  void finish_if_released();
  void wake_space_waiter();

  static CallSpan span(const Call& call) { return {call.name, call.id}; }

  ClientConfig config_;
  Strand strand_;
  // The same strand, type-erased once: every timer and call coroutine is bound to it, and making
  // an any_io_executor from the strand itself allocates each time.
  asio::any_io_executor on_strand_;
  asio::ip::tcp::socket socket_;
  std::atomic<std::uint64_t> next_request_id_{0};
  std::atomic<bool> ended_{false};
  bool released_ = false;
  bool at_capacity_logged_ = false;

  std::deque<std::shared_ptr<Call>> pending_;
  std::deque<std::shared_ptr<asio::steady_timer>> space_waiters_;
  std::unordered_map<std::uint64_t, std::shared_ptr<Call>> in_flight_;

  std::string write_buffer_;  // frames queued since the last write began
  std::string being_written_;
  asio::steady_timer writer_wake_;

  FrameDecoder decoder_;
  json::Parser parser_;
  std::mt19937_64 random_;
  std::shared_ptr<spdlog::logger> log_;
};

template <class Service>
template <class KeepAlive>
asio::awaitable<typename Connection<Service>::Outcome> Connection<Service>::run_call(
    KeepAlive keep_alive, std::uint64_t id, CallContext context, Request request,
    std::string_view name) {
  (void)keep_alive;
  const auto abandoned = [](const asio::cancellation_state& state) {
    return state.cancelled() != asio::cancellation_type::none;
  };

  // Each call gets its own non-zero span id within the caller's trace.
  do {
    context.trace_context.span_id = random_();
  } while (context.trace_context.span_id == 0);

  while (!ended_ && pending_.size() >= config_.pending_capacity) {
    auto waiter =
        std::make_shared<asio::steady_timer>(on_strand_, asio::steady_timer::time_point::max());
    space_waiters_.push_back(waiter);
    co_await waiter->async_wait(asio::experimental::as_tuple(asio::use_awaitable));
    if (abandoned(co_await asio::this_coro::cancellation_state)) {
      std::erase(space_waiters_, waiter);
      co_return tl::unexpected(CallError::shutdown());
    }
  }
  if (ended_) co_return tl::unexpected(CallError::shutdown());

  auto call = std::make_shared<Call>(on_strand_, id, context, std::move(request), name);
  AbandonGuard guard{this->shared_from_this(), call};
  pending_.push_back(call);
  pump();

  while (!call->outcome) {
    co_await call->reply.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
    if (!call->outcome && abandoned(co_await asio::this_coro::cancellation_state)) {
      abandon(call);
      co_return tl::unexpected(CallError::shutdown());  // nobody reads this
    }
  }
  co_return std::move(*call->outcome);
}

template <class Service>
void Connection<Service>::pump() {
  while (!ended_ && !pending_.empty() && in_flight_.size() < config_.in_flight_limit) {
    auto call = std::move(pending_.front());
    pending_.pop_front();
    wake_space_waiter();

    call->state = Call::State::InFlight;
    in_flight_.emplace(call->id, call);
    call->deadline.expires_at(call->context.deadline);
    call->deadline.async_wait([self = this->shared_from_this(), call](std::error_code error) {
      if (!error) self->expire(call);
    });

    FrameWriter frame(write_buffer_);
    write_request_payload(write_buffer_, call->context, call->id, call->request, WallClock::now());
    if (!frame.finish()) {
      in_flight_.erase(call->id);
      complete(*call,
               tl::unexpected(CallError::send("the request is larger than a frame can hold")));
      log_->warn("Connection broken: could not write to the transport");
      end();
      return;
    }
    log_->info("{}: SendRequest", span(*call));
    writer_wake_.cancel();
  }
  if (!pending_.empty() && in_flight_.size() >= config_.in_flight_limit) {
    if (!at_capacity_logged_) {
      log_->info("At in-flight request capacity ({}/{}).", in_flight_.size(),
                 config_.in_flight_limit);
      at_capacity_logged_ = true;
    }
  } else {
    at_capacity_logged_ = false;
  }
}

template <class Service>
void Connection<Service>::wake_space_waiter() {
  if (space_waiters_.empty()) return;
  space_waiters_.front()->cancel();
  space_waiters_.pop_front();
}

template <class Service>
void Connection<Service>::complete(Call& call, Outcome outcome) {
  call.outcome = std::move(outcome);
  call.state = Call::State::Done;
  call.deadline.cancel();
  call.reply.cancel();
}

template <class Service>
void Connection<Service>::deliver(CallResponse<Response>&& response) {
  const auto found = in_flight_.find(response.request_id);
  if (found == in_flight_.end()) {
    log_->debug("No in-flight request found for request_id = {}.", response.request_id);
    return;
  }
  auto call = std::move(found->second);
  in_flight_.erase(found);
  log_->info("{}: ReceiveResponse", span(*call));
  if (response.message) {
    complete(*call, std::move(*response.message));
  } else {
    complete(*call, tl::unexpected(CallError::server(std::move(response.message.error()))));
  }
}

template <class Service>
void Connection<Service>::expire(const std::shared_ptr<Call>& call) {
  if (call->state != Call::State::InFlight) return;
  in_flight_.erase(call->id);
  log_->error("{}: DeadlineExceeded", span(*call));
  complete(*call, tl::unexpected(CallError::deadline_exceeded()));
  pump();
  finish_if_released();
}

template <class Service>
void Connection<Service>::abandon(const std::shared_ptr<Call>& call) {
  if (call->state == Call::State::Pending) {
    // Never written: drop it unsent.
    std::erase(pending_, call);
    call->state = Call::State::Done;
    log_->info("{}: AbortRequest", span(*call));
    wake_space_waiter();
    return;
  }
  if (call->state != Call::State::InFlight) return;
  in_flight_.erase(call->id);
  call->state = Call::State::Done;
  call->deadline.cancel();
  if (!ended_) {
    FrameWriter frame(write_buffer_);
    write_cancel_payload(write_buffer_, call->context.trace_context, call->id);
    (void)frame.finish();  // a cancel is far below the frame limit
    log_->info("{}: CancelRequest", span(*call));
    writer_wake_.cancel();
  }
  pump();
  finish_if_released();
}

template <class Service>
void Connection<Service>::release() {
  released_ = true;
  if (ended_) return;
  if (in_flight_.empty() && pending_.empty()) {
    log_->info("Shutdown: write half closed, and no requests in flight.");
    end();
  } else {
    log_->info("Shutdown: write half closed, and {} requests in flight.", in_flight_.size());
  }
}

template <class Service>
void Connection<Service>::finish_if_released() {
  if (released_ && !ended_ && in_flight_.empty() && pending_.empty()) end();
}

template <class Service>
void Connection<Service>::fail_reading(const std::string& error) {
  for (auto& [id, call] : in_flight_) {
    log_->info("{}: ReceiveError", span(*call));
    complete(*call, tl::unexpected(CallError::receive(error)));
  }
  in_flight_.clear();
  log_->warn("Connection broken: could not read from the transport");
  end();
}

template <class Service>
void Connection<Service>::end() {
  if (ended_.exchange(true)) return;
  for (auto& [id, call] : in_flight_)
    complete(*call, tl::unexpected(CallError::shutdown()));
  in_flight_.clear();
  for (auto& call : pending_)
    complete(*call, tl::unexpected(CallError::shutdown()));
  pending_.clear();
  for (auto& waiter : space_waiters_)
    waiter->cancel();
  space_waiters_.clear();
  std::error_code ignored;
  socket_.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
  socket_.close(ignored);
  writer_wake_.cancel();
}

template <class Service>
asio::awaitable<void> Connection<Service>::read_loop(
    [[maybe_unused]] std::shared_ptr<Connection> self) {  // keeps the connection alive
  static_assert(FrameDecoder::padding >= simdjson::SIMDJSON_PADDING);
  constexpr std::size_t read_size = 64 * 1024;
  for (;;) {
    const auto space = decoder_.prepare(read_size);
    auto [error, received] =
        co_await socket_.async_read_some(asio::buffer(space.data(), space.size()),
                                         asio::experimental::as_tuple(asio::use_awaitable));
    if (ended_) co_return;
    if (error == asio::error::eof) {
      log_->info("Shutdown: read half closed, so shutting down.");
      end();
      co_return;
    }
    if (error) {
      fail_reading(error.message());
      co_return;
    }
    decoder_.commit(received);
    while (const auto payload = decoder_.next()) {
      auto response = json::decode<CallResponse<Response>>(parser_, *payload, true);
      if (!response) {
        fail_reading(response.error().describe());
        co_return;
      }
      deliver(std::move(*response));
    }
    pump();
    finish_if_released();
    if (ended_) co_return;
  }
}

template <class Service>
asio::awaitable<void> Connection<Service>::write_loop(
    [[maybe_unused]] std::shared_ptr<Connection> self) {  // keeps the connection alive
  for (;;) {
    if (ended_) co_return;
    if (write_buffer_.empty()) {
      co_await writer_wake_.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
      continue;
    }
    std::swap(write_buffer_, being_written_);
    auto [error, written] = co_await asio::async_write(
        socket_, asio::buffer(being_written_), asio::experimental::as_tuple(asio::use_awaitable));
    being_written_.clear();
    if (ended_) co_return;
    if (error) {
      log_->warn("Connection broken: could not flush the transport");
      end();
      co_return;
    }
  }
}

template <class Service>
struct ServiceClient<Service>::Handle {
  std::shared_ptr<Connection<Service>> connection;

  explicit Handle(std::shared_ptr<Connection<Service>> connection)
      : connection(std::move(connection)) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() {
    asio::post(connection->strand(), [connection = connection] { connection->release(); });
  }
};

// Runs a call on its connection's strand. A caller that stops waiting signals from its own thread;
// the signal is handed to the strand rather than passed straight into the call's coroutine, whose
// timers only the strand may touch.
template <class Service>
asio::awaitable<typename ServiceClient<Service>::Outcome> ServiceClient<Service>::call_on_strand(
    std::shared_ptr<Handle> handle, std::uint64_t id, CallContext context, Request request,
    std::string_view call_name) {
  auto& connection = *handle->connection;
  const asio::any_io_executor strand = connection.on_strand();
  auto abandon = std::make_shared<asio::cancellation_signal>();
  asio::cancellation_state state = co_await asio::this_coro::cancellation_state;
  asio::cancellation_slot caller = state.slot();
  if (caller.is_connected()) {
    caller.assign([strand, abandon](asio::cancellation_type type) {
      asio::post(strand, [abandon, type] { abandon->emit(type); });
    });
  }
  auto outcome = co_await asio::co_spawn(
      strand, connection.run_call(std::move(handle), id, context, std::move(request), call_name),
      asio::bind_cancellation_slot(abandon->slot(), asio::use_awaitable));
  if (caller.is_connected()) caller.clear();
  co_return outcome;
}

template <class Service>
asio::awaitable<typename ServiceClient<Service>::Outcome> ServiceClient<Service>::call(
    CallContext context, Request request, std::string_view call_name) const {
  // A plain function in front of the coroutine, so the coroutine owns its copy of the handle even
  // if this ServiceClient is gone before the call is first resumed.
  const std::uint64_t id = handle_->connection->take_request_id();
  return call_on_strand(handle_, id, context, std::move(request), call_name);
}

template <class Service>
bool ServiceClient<Service>::is_connected() const {
  return handle_ && handle_->connection->running();
}

template <class Service>
ServiceClient<Service> new_client(const ClientConfig& config, asio::ip::tcp::socket socket) {
  auto connection = std::make_shared<Connection<Service>>(config, std::move(socket));
  connection->start();
  return ServiceClient<Service>(
      std::make_shared<typename ServiceClient<Service>::Handle>(std::move(connection)));
}

}  // namespace vesper::rpc
