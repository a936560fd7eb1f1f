#pragma once
// The connection driver behind ServiceClient: one connection's socket, queues, in-flight table,
// write buffer and deadline timer, its reading and writing, and its end. How a call goes from
// submission to its outcome is in connection_calls.hpp, part of this header. Include this only
// through service_client_impl.hpp, in the one source file per service that instantiates it: it
// carries the coroutine code, which is slow to compile.
//
// Everything a connection owns is touched only on its strand, so none of it is locked. A call is
// one object holding the caller's completion handler: the caller queues it for the strand, and
// the driver hands the outcome back on the caller's executor. One timer per connection serves
// every deadline, set for the earliest.

#include <fmt/format.h>

#include <algorithm>
#include <asio/associated_cancellation_slot.hpp>
#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/dispatch.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/system_timer.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>
#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <random>
#include <typeinfo>
#include <unordered_map>
#include <vector>

#include "json/document.hpp"
#include "rpc/call_registry.hpp"
#include "rpc/frame.hpp"
#include "rpc/response_reader.hpp"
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

// The executor inside `executor` when it is a T, or null. Asio's own target<T>() casts to T
// whatever the executor holds, so the type is checked first.
template <class T>
const T* executor_if(const asio::any_io_executor& executor) {
  return executor.target_type() == typeid(T) ? executor.template target<T>() : nullptr;
}

// asio::dispatch on the caller's executor, without the type-erased round trip for the two kinds
// of executor the tests and benchmarks run on: on a thread of its own context the caller resumes
// inline. Any other executor (a strand, the program's runtime) is dispatched to as it is.
template <class Executor, class Function>
void dispatch_to_caller(const Executor& executor, Function&& function) {
  if constexpr (std::is_same_v<Executor, asio::any_io_executor>) {
    if (const auto* io = executor_if<asio::io_context::executor_type>(executor)) {
      asio::dispatch(*io, std::forward<Function>(function));
      return;
    }
    if (const auto* pool = executor_if<asio::thread_pool::executor_type>(executor)) {
      asio::dispatch(*pool, std::forward<Function>(function));
      return;
    }
  }
  asio::dispatch(executor, std::forward<Function>(function));
}

template <class Service>
class Connection : public std::enable_shared_from_this<Connection<Service>>, public HeldHandlers {
 public:
  using Request = typename Service::Request;
  using Response = typename Service::Response;
  using Outcome = tl::expected<Response, CallError>;
  using Strand = asio::strand<asio::any_io_executor>;

  Connection(const ClientConfig& config, asio::ip::tcp::socket socket)
      : config_(config),
        strand_(strand_for(socket.get_executor())),
        socket_(std::move(socket)),
        deadline_timer_(strand_),
        writer_wake_(strand_, asio::steady_timer::time_point::max()),
        random_(std::random_device{}()),
        log_(log::get(client_log_target)) {}

  void start() {
    auto self = this->shared_from_this();
    asio::use_service<CallRegistry>(asio::query(socket_.get_executor(), asio::execution::context))
        .add(self);
    asio::co_spawn(strand_, read_loop(self), asio::detached);
    asio::co_spawn(strand_, write_loop(self), asio::detached);
  }

  const Strand& strand() const { return strand_; }
  bool running() const { return !ended_.load(); }
  std::uint64_t take_request_id() { return next_request_id_.fetch_add(1); }

  // Starts a call from the caller's thread; `handler` receives `map(outcome)` on its own
  // executor. `keep_alive` counts the caller among the handles until the call ends.
  template <class Handler, class Map>
  void submit(std::shared_ptr<void> keep_alive, std::uint64_t id, CallContext context,
              Request&& request, std::string_view name, Handler&& handler, Map map);

  // The last ServiceClient handle is gone.
  void release();

  void drop_handlers() override;

 private:
  enum class State { Submitted, Waiting, Pending, InFlight, Done };

  // One call, from submission to its outcome. The handler is moved out when the outcome is
  // handed over, so a finished call holds nothing of its caller.
  struct Call {
    Call(std::shared_ptr<void> keep_alive, std::uint64_t id, CallContext context, Request&& request,
         std::string_view name)
        : keep_alive(std::move(keep_alive)),
          id(id),
          context(context),
          request(std::move(request)),
          name(name) {}
    virtual ~Call() = default;
    // Hands `outcome`, mapped, to the caller on its own executor.
    virtual void finish(Outcome&& outcome) = 0;
    virtual void drop() = 0;

    std::shared_ptr<void> keep_alive;
    std::uint64_t id;
    CallContext context;
    Request request;
    std::string_view name;
    State state = State::Submitted;
    // Set on the caller's thread when it stops waiting, so that the driver, which hears of it
    // later on the strand, never writes a request whose caller is already gone.
    std::atomic<bool> abandoned{false};
  };

  template <class Handler, class Map>
  struct CallWith final : Call {
    CallWith(Handler handler, Map map, std::shared_ptr<void> keep_alive, std::uint64_t id,
             CallContext context, Request&& request, std::string_view name)
        : Call(std::move(keep_alive), id, context, std::move(request), name),
          handler(std::move(handler)),
          map(std::move(map)) {}

    void finish(Outcome&& outcome) override {
      if (!handler) return;
      // The caller's cancellation slot is the caller's to clear, on the caller's executor. As
      // with co_spawn, the caller resumes at once when the driver already runs on its executor's
      // thread; it can only reach the driver again by posting.
      const auto executor = asio::get_associated_executor(*handler);
      dispatch_to_caller(
          executor, [handler = std::move(*handler), result = map(std::move(outcome))]() mutable {
            auto slot = asio::get_associated_cancellation_slot(handler);
            if (slot.is_connected()) slot.clear();
            std::move(handler)(std::move(result));
          });
      handler.reset();
    }
    void drop() override { handler.reset(); }

    std::optional<Handler> handler;
    Map map;
  };

  struct Expiry {
    WallClock::time_point at;
    std::uint64_t id;
    bool operator>(const Expiry& other) const { return at > other.at; }
  };

  using InFlight = std::unordered_map<std::uint64_t, std::shared_ptr<Call>>;

  asio::awaitable<void> read_loop(std::shared_ptr<Connection> self);
  asio::awaitable<void> write_loop(std::shared_ptr<Connection> self);

  void start_submitted();
  void start_call(std::shared_ptr<Call> call);
  void pump();
  void deliver(CallResponse<Response>&& response);
  std::shared_ptr<Call> take_in_flight(typename InFlight::iterator found);
  void watch_deadline(const Call& call);
  void stop_watching_deadlines();
  void arm_deadline_timer(WallClock::time_point at);
  void on_deadline_timer();
  void expire(const std::shared_ptr<Call>& call);
  void abandon(const std::shared_ptr<Call>& call);
  void complete(Call& call, Outcome&& outcome);
  bool dropped_unsent(Call& call);
  void fail_reading(const std::string& error);
  void end();
  void finish_if_released();
  void wake_waiting_call();
  void wake_writer();

  static CallSpan span(const Call& call) { return {call.name, call.id}; }

  // A socket made on a strand (an event poller's) is driven on that same strand, so that the
  // poller's call, its answer and its resumption all run in one sequence, on one thread when its
  // executor keeps them there; any other socket gets a strand of its own.
  static Strand strand_for(const asio::any_io_executor& executor) {
    if (const auto* strand = executor_if<Strand>(executor)) return *strand;
    return asio::make_strand(executor);
  }

  ClientConfig config_;
  Strand strand_;
  asio::ip::tcp::socket socket_;
  std::atomic<std::uint64_t> next_request_id_{0};
  std::atomic<bool> ended_{false};
  bool released_ = false;
  bool at_capacity_logged_ = false;

  // Calls submitted from any thread and not yet started on the strand. Callers resumed together
  // (all the answers of one read) submit together, and one post to the strand starts them all.
  std::mutex submitted_mutex_;
  std::vector<std::shared_ptr<Call>> submitted_;  // guarded by submitted_mutex_
  bool start_posted_ = false;                     // guarded by submitted_mutex_
  std::vector<std::shared_ptr<Call>> starting_;   // the batch being started, reused

  std::deque<std::shared_ptr<Call>> waiting_;  // for room in `pending_`
  std::deque<std::shared_ptr<Call>> pending_;  // not yet written
  InFlight in_flight_;
  std::vector<typename InFlight::node_type> spare_nodes_;  // reused, so a call costs no node

  // A min-heap of the in-flight deadlines; entries of calls already ended are dropped as they
  // come to the top, or all at once when they outnumber the live ones.
  std::vector<Expiry> expiries_;
  asio::system_timer deadline_timer_;
  std::optional<WallClock::time_point> timer_set_for_;

  std::string write_buffer_;  // frames queued since the last write began
  std::string being_written_;
  asio::steady_timer writer_wake_;
  // Whether the writer waits on `writer_wake_`: only then is there a wait to cancel, so a batch of
  // requests costs the timer's lock once, not once a request.
  bool writer_waiting_ = false;

  FrameDecoder decoder_;
  json::Parser parser_;
  std::mt19937_64 random_;
  std::shared_ptr<spdlog::logger> log_;
};

template <class Service>
void Connection<Service>::release() {
  released_ = true;
  if (ended_) return;
  if (in_flight_.empty() && pending_.empty() && waiting_.empty()) {
    log_->info("Shutdown: write half closed, and no requests in flight.");
    end();
  } else {
    log_->info("Shutdown: write half closed, and {} requests in flight.", in_flight_.size());
  }
}

template <class Service>
void Connection<Service>::finish_if_released() {
  if (released_ && !ended_ && in_flight_.empty() && pending_.empty() && waiting_.empty()) end();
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
  for (auto* queue : {&pending_, &waiting_}) {
    for (auto& call : *queue)
      complete(*call, tl::unexpected(CallError::shutdown()));
    queue->clear();
  }
  expiries_.clear();
  deadline_timer_.cancel();
  std::error_code ignored;
  socket_.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
  socket_.close(ignored);
  writer_wake_.cancel();
}

template <class Service>
void Connection<Service>::drop_handlers() {
  std::vector<std::shared_ptr<Call>> submitted;
  {
    const std::lock_guard lock(submitted_mutex_);
    submitted.swap(submitted_);
  }
  for (auto& call : submitted)
    call->drop();
  for (auto& [id, call] : in_flight_)
    call->drop();
  for (auto* queue : {&pending_, &waiting_}) {
    for (auto& call : *queue)
      call->drop();
  }
  in_flight_.clear();
  pending_.clear();
  waiting_.clear();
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
      auto response = read_response<Response>(parser_, *payload, true);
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
      writer_waiting_ = true;
      co_await writer_wake_.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
      writer_waiting_ = false;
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

}  // namespace vesper::rpc

// How calls are submitted, started, answered, timed out and abandoned.
#include "rpc/connection_calls.hpp"
