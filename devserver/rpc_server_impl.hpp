#pragma once
// The coroutines behind RpcServer. Include this only in the one source file per service that
// instantiates it.
//
// Everything a connection owns (socket, decoder, in-flight table, write buffer, timers) is touched
// only on that connection's strand, and so are the request coroutines, which is what makes
// emitting their cancellation signals safe.
//
// Sections, in order:
//   Session: one connection
//     read_loop                 frames in, one request coroutine each
//     limits                    holding back reading, the shared byte budget, the idle watch
//     dispatch, serve, answer   running a request (once its connection's answers leave room)
//                               and queueing its answer
//     refuse, close, write_loop answers out, and the end of the connection
//   RpcServer::State            the acceptor, the connection limit and making room at it
//   listen, start, stop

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
#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

#include "devserver/rpc_server.hpp"
#include "json/document.hpp"
#include "rpc/envelope.hpp"
#include "rpc/frame.hpp"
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
  using StagedHandler = typename RpcServer<Service>::StagedHandler;
  using MakeAnswer = typename RpcServer<Service>::MakeAnswer;
  using Strand = asio::strand<asio::any_io_executor>;

  Session(asio::ip::tcp::socket socket, std::shared_ptr<const StagedHandler> handler,
          const ListenOptions& options, std::shared_ptr<ByteBudget> budget,
          ConnectionCount::Slot slot, std::string label)
      : strand_(asio::make_strand(socket.get_executor())),
        socket_(std::move(socket)),
        handler_(std::move(handler)),
        max_in_flight_(std::max<std::size_t>(options.max_requests_in_flight, 1)),
        max_payload_(options.max_payload),
        max_unsent_(options.max_unsent_bytes),
        idle_timeout_(options.idle_timeout),
        stalled_to_make_room_(options.stalled_to_make_room),
        budget_(std::move(budget)),
        slot_(std::move(slot)),
        writer_wake_(strand_, asio::steady_timer::time_point::max()),
        reader_wake_(strand_, asio::steady_timer::time_point::max()),
        answers_sent_(strand_, asio::steady_timer::time_point::max()),
        idle_timer_(strand_),
        label_(std::move(label)),
        log_(log::get(rpc_log_target)) {
    parser_.emplace();
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  ~Session() {
    standing_->set_held(0);
    budget_->give_back(charged_);
  }

  // Starts serving; from now on the limits may close the connection to make room.
  void start() {
    auto self = this->shared_from_this();
    standing_->on_eviction([weak = this->weak_from_this()](std::string reason) {
      if (auto session = weak.lock()) {
        asio::post(session->strand_, [session, reason = std::move(reason)] {
          if (!session->closed_) session->refuse(reason);
        });
      }
    });
    budget_->enroll(standing_);
    asio::co_spawn(strand_, read_loop(self), asio::detached);
    asio::co_spawn(strand_, write_loop(self), asio::detached);
    if (idle_timeout_ > std::chrono::milliseconds::zero()) {
      asio::co_spawn(strand_, watch_idle(self), asio::detached);
    }
  }

  // Closes the connection from any thread.
  void close_soon() {
    asio::post(strand_, [self = this->shared_from_this()] { self->close(); });
  }

  // How the connection stands for the limits that may close it to make room. Any thread.
  const std::shared_ptr<Standing>& standing() const { return standing_; }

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
  asio::awaitable<void> watch_idle(std::shared_ptr<Session> self);
  // Waits until the connection may be read again (`from_socket`: more bytes, beyond taking the
  // frames already buffered); false when it closed meanwhile.
  asio::awaitable<bool> wait_until_readable(bool from_socket);
  // Why reading must wait now, or empty when it need not.
  std::string_view reason_to_hold_back(bool from_socket) const;
  // Whether reading more bytes may grow the decoder, which the budget must have room for.
  bool read_needs_room() const {
    return decoder_.capacity() < decoder_.buffered() + read_size + rpc::FrameDecoder::padding;
  }
  asio::awaitable<void> serve(std::shared_ptr<Session> self, std::shared_ptr<Call> call,
                              Request request);
  // Waits while the connection's own answers waiting to be sent are over its share; false when
  // the call or the connection ended meanwhile.
  asio::awaitable<bool> room_to_answer(const Call& call);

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

  // Brings this connection's share of the budget in line with the memory it holds now; when
  // that takes the budget over its limit, connections that hold bytes and got nowhere for a
  // while are closed to make room.
  void settle_charge();
  std::size_t unsent() const { return write_buffer_.size() + being_written_.size(); }

  static constexpr std::size_t read_size = 64 * 1024;

  Strand strand_;
  asio::ip::tcp::socket socket_;
  std::shared_ptr<const StagedHandler> handler_;
  std::size_t max_in_flight_;
  std::size_t max_payload_;  // refused from the header, before its payload is buffered
  std::size_t max_unsent_;
  std::chrono::steady_clock::duration idle_timeout_;
  std::chrono::steady_clock::duration stalled_to_make_room_;
  std::shared_ptr<ByteBudget> budget_;
  ConnectionCount::Slot slot_;
  std::shared_ptr<Standing> standing_ = std::make_shared<Standing>();
  std::size_t charged_ = 0;        // bytes of the budget this connection holds
  bool frame_begun_ = false;       // bytes of a frame not yet whole are buffered
  std::size_t running_ = 0;        // requests whose work has begun and not yet ended
  bool waiting_for_room_ = false;  // reading waits for other connections to free the budget
  bool room_wake_pending_ = false;
  bool held_back_logged_ = false;
  rpc::FrameDecoder decoder_;
  std::optional<json::Parser> parser_;  // replaced after a large document to free its memory
  std::unordered_map<std::uint64_t, std::shared_ptr<Call>> in_flight_;
  std::string write_buffer_;  // whole frames queued since the last write began
  std::string being_written_;
  asio::steady_timer writer_wake_;
  asio::steady_timer reader_wake_;   // woken when a request finishes or a write completes
  asio::steady_timer answers_sent_;  // woken when a write completes: requests waiting may start
  asio::steady_timer idle_timer_;
  bool reading_done_ = false;  // the client ended its side; finish what is in flight
  bool closed_ = false;
  std::string label_;
  std::shared_ptr<spdlog::logger> log_;
};

template <class Service>
asio::awaitable<void> Session<Service>::read_loop([[maybe_unused]] std::shared_ptr<Session> self) {
  static_assert(rpc::FrameDecoder::padding >= simdjson::SIMDJSON_PADDING);
  // Memory kept after a large frame is given back once the frame is done with.
  constexpr std::size_t kept_after_large = 4 * read_size;
  while (!closed_) {
    // Frames already received are taken one at a time, so that the limits hold within one read.
    for (;;) {
      if (!co_await wait_until_readable(false)) co_return;
      if (const auto length = decoder_.announced_length()) {
        if (*length > max_payload_) {
          refuse("a frame is larger than the server accepts");
          co_return;
        }
        if (4 + *length + rpc::FrameDecoder::padding > budget_->limit()) {
          refuse(fmt::format(
              "a frame of {} bytes is more than the server buffers for all connections", *length));
          co_return;
        }
      }
      const auto payload = decoder_.next();
      if (!payload) break;
      // A finished frame is what counts as getting somewhere; what is left began in this read.
      frame_begun_ = decoder_.buffered() > 0;
      standing_->finished_frame(std::chrono::steady_clock::now());
      auto message = json::decode<rpc::CallMessage<Request>>(*parser_, *payload, true);
      if (payload->size() > kept_after_large) parser_.emplace();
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
    if (decoder_.buffered() == 0 && decoder_.capacity() > kept_after_large) {
      decoder_ = rpc::FrameDecoder{};
    }
    if (!co_await wait_until_readable(true)) co_return;
    const auto space = decoder_.prepare(read_size);
    settle_charge();
    auto [error, received] = co_await socket_.async_read_some(
        asio::buffer(space.data(), space.size()), as_tuple(use_awaitable));
    if (closed_) co_return;
    if (error) {
      if (error != asio::error::eof) log_->info("{}: read failed: {}", label_, error.message());
      reading_done_ = true;
      writer_wake_.cancel();  // the writer closes once everything in flight is answered
      co_return;
    }
    // Bytes that only begin a frame, or add to one begun, are no progress until it is whole.
    if (!frame_begun_) {
      frame_begun_ = true;
      standing_->began_frame(std::chrono::steady_clock::now());
    }
    decoder_.commit(received);
  }
}

template <class Service>
std::string_view Session<Service>::reason_to_hold_back(bool from_socket) const {
  if (in_flight_.size() >= max_in_flight_) return "too many requests in flight";
  // A client that sends faster than it reads its answers is not read from until it catches up.
  if (unsent() >= max_unsent_) return "its answers are not being read";
  if (from_socket && read_needs_room() && !budget_->fits(read_size + rpc::FrameDecoder::padding)) {
    return frame_begun_ ? "a frame waits for room in what the server buffers"
                        : "the server buffers all it may";
  }
  return {};
}

template <class Service>
asio::awaitable<bool> Session<Service>::wait_until_readable(bool from_socket) {
  for (;;) {
    if (closed_) co_return false;
    const std::string_view reason = reason_to_hold_back(from_socket);
    if (reason.empty()) co_return true;
    if (!std::exchange(held_back_logged_, true)) {
      log_->info("{}: not reading for now: {}", label_, reason);
    }
    const bool for_room = in_flight_.size() < max_in_flight_ && unsent() < max_unsent_;
    auto retry_at = asio::steady_timer::time_point::max();
    if (for_room) {
      const std::size_t wanted = read_size + rpc::FrameDecoder::padding;
      if (!room_wake_pending_) {
        room_wake_pending_ = budget_->wait_for_room(wanted, [weak = this->weak_from_this()] {
          if (auto session = weak.lock()) {
            asio::post(session->strand_, [session] {
              session->room_wake_pending_ = false;
              session->reader_wake_.cancel();
            });
          }
        });
        if (!room_wake_pending_) continue;  // room came free meanwhile
      }
      // Whoever holds the room and has got nowhere for a while goes; when no one has yet, the
      // wait ends when the first of them has.
      const auto room = budget_->make_room(wanted, *standing_, stalled_to_make_room_);
      if (room.retry_at) retry_at = *room.retry_at;
    }
    waiting_for_room_ = for_room;
    reader_wake_.expires_at(retry_at);
    co_await reader_wake_.async_wait(as_tuple(use_awaitable));
    waiting_for_room_ = false;
  }
}

template <class Service>
void Session<Service>::settle_charge() {
  const std::size_t held =
      decoder_.capacity() + write_buffer_.capacity() + being_written_.capacity();
  if (held > charged_) {
    budget_->take(held - charged_);
  } else {
    budget_->give_back(charged_ - held);
  }
  const bool grew = held > charged_;
  charged_ = held;
  standing_->set_held(held);
  if (grew && !budget_->fits(0)) {
    (void)budget_->make_room(0, *standing_, stalled_to_make_room_);
  }
}

template <class Service>
asio::awaitable<void> Session<Service>::watch_idle([[maybe_unused]] std::shared_ptr<Session> self) {
  // Work of the server's own, or its holding the connection back, restarts the watch without
  // making the connection look as if it had got somewhere.
  auto watched_from = standing_->since();
  while (!closed_) {
    const auto from = std::max(watched_from, standing_->since());
    idle_timer_.expires_at(from + idle_timeout_);
    co_await idle_timer_.async_wait(as_tuple(use_awaitable));
    if (closed_) co_return;
    const auto now = std::chrono::steady_clock::now();
    if (now < std::max(watched_from, standing_->since()) + idle_timeout_) continue;
    // A request being worked on, or a connection the server itself holds back while it has
    // nothing of its own waiting to be sent, is not the client's idleness.
    if (running_ > 0 || (waiting_for_room_ && unsent() == 0)) {
      watched_from = now;
      continue;
    }
    const auto seconds = std::chrono::duration<double>(idle_timeout_).count();
    refuse(unsent() > 0   ? fmt::format("its answers were not read for {} s", seconds)
           : frame_begun_ ? fmt::format("a frame was begun and not finished in {} s", seconds)
                          : fmt::format("idle for {} s", seconds));
    co_return;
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
  const auto failed = [&](const std::exception& error) {
    if (call->stopped) return;
    log_->error("{}: request {} failed: {}", label_, call->id, error.what());
    response = rpc::CallResponse<Response>{
        call->id,
        tl::unexpected(rpc::CallFailure{rpc::CallFailureKind::Other, "internal failure"})};
  };
  // The connection's own answers waiting to be sent hold back the work of its next requests, and
  // the making of the answers of those already at work, so a client that does not read them
  // holds one answer beyond its share at most, and no one else's work waits for it.
  if (co_await room_to_answer(*call)) {
    MakeAnswer make;
    ++running_;
    standing_->set_working(true);
    try {
      make = co_await (*handler_)(std::move(request));
    } catch (const std::exception& error) {
      failed(error);
    }
    --running_;
    standing_->set_working(running_ > 0);
    // The work's end counts as the connection getting somewhere: the idle time of a slow
    // request starts after it.
    standing_->finished_frame(std::chrono::steady_clock::now());
    // A stopped call is not awaited on: once cancelled, a co_await would throw past the end of
    // this coroutine, and the call would never leave the in-flight table.
    if (make && !call->stopped && co_await room_to_answer(*call)) {
      try {
        response = rpc::CallResponse<Response>{call->id, make()};
      } catch (const std::exception& error) {
        failed(error);
      }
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
asio::awaitable<bool> Session<Service>::room_to_answer(const Call& call) {
  const auto may_go_on = [&] { return !closed_ && !call.stopped; };
  if (unsent() >= max_unsent_ && may_go_on()) {
    log_->debug("{}: request {} waits until the connection's answers are read", label_, call.id);
  }
  while (unsent() >= max_unsent_ && may_go_on()) {
    co_await answers_sent_.async_wait(as_tuple(use_awaitable));
  }
  co_return may_go_on();
}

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
  settle_charge();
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
  answers_sent_.cancel();
  idle_timer_.cancel();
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
    // A large answer's memory goes back once it is sent.
    constexpr std::size_t kept = 256 * 1024;
    if (being_written_.capacity() > kept) std::string().swap(being_written_);
    if (!error) standing_->finished_frame(std::chrono::steady_clock::now());
    settle_charge();
    reader_wake_.cancel();
    answers_sent_.cancel();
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
        StagedHandler handler)
      : executor(executor),
        strand(asio::make_strand(executor)),
        acceptor(strand),
        options(std::move(options)),
        service_name(std::move(service_name)),
        handler(std::make_shared<const StagedHandler>(std::move(handler))),
        budget(this->options.budget
                   ? this->options.budget
                   : std::make_shared<ByteBudget>(this->options.max_buffered_bytes)),
        connections(this->options.max_connections),
        log(log::get(rpc_log_target)) {}

  asio::awaitable<void> accept_loop(std::shared_ptr<State> self);
  // Closes the connection that has gone longest without finishing a frame, unless every one is
  // at work; false if none.
  bool make_room();

  asio::any_io_executor executor;
  asio::strand<asio::any_io_executor> strand;  // the acceptor's
  asio::ip::tcp::acceptor acceptor;
  ListenOptions options;
  std::string service_name;
  std::shared_ptr<const StagedHandler> handler;
  std::shared_ptr<ByteBudget> budget;
  ConnectionCount connections;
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
    const auto peer = socket.remote_endpoint(ignored);
    const std::string label = fmt::format("{} connection {} from {}:{}", service_name, ++accepted,
                                          peer.address().to_string(), peer.port());
    std::optional<ConnectionCount::Slot> slot;
    if (!connections.try_open(slot)) {
      if (!make_room()) {
        log->warn("{}: refused: {} connections are open, the most this server takes", label,
                  connections.limit());
        socket.close(ignored);
        continue;
      }
      // Over the limit only until the connection closed for it is gone, a moment later.
      slot.emplace(connections.open_anyway());
    }
    socket.set_option(asio::ip::tcp::no_delay(true), ignored);
    auto session = std::make_shared<detail::Session<Service>>(std::move(socket), handler, options,
                                                              budget, std::move(*slot), label);
    session->start();
    {
      std::lock_guard lock(sessions_mutex);
      if (stopped) {
        session->close_soon();
        co_return;
      }
      std::erase_if(sessions, [](const auto& weak) { return weak.expired(); });
      sessions.push_back(session);
    }
  }
}

template <class Service>
bool RpcServer<Service>::State::make_room() {
  // Connections at work are never the ones to go, and bytes trickled without finishing a frame
  // are no claim to stay, so a crowd of silent or trickling ones cannot lock everyone else out.
  std::vector<std::shared_ptr<Standing>> standings;
  {
    std::lock_guard lock(sessions_mutex);
    for (const auto& weak : sessions) {
      if (auto session = weak.lock()) standings.push_back(session->standing());
    }
  }
  const auto first = first_to_go(standings);
  return first && first->evict(fmt::format(
                      "to make room for a new one: {}, the first to go of {} open",
                      first->stalled_for(std::chrono::steady_clock::now()), connections.limit()));
}

template <class Service>
tl::expected<std::shared_ptr<RpcServer<Service>>, std::string> RpcServer<Service>::listen(
    asio::any_io_executor executor, const ListenOptions& options, std::string service_name,
    StagedHandler handler) {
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
tl::expected<std::shared_ptr<RpcServer<Service>>, std::string> RpcServer<Service>::listen(
    asio::any_io_executor executor, const ListenOptions& options, std::string service_name,
    Handler handler) {
  // The answer is made whole in the first step; only the start of its work waits for room.
  auto staged = [handler = std::move(handler)](Request request) -> asio::awaitable<MakeAnswer> {
    auto response = std::make_shared<Response>(co_await handler(std::move(request)));
    co_return [response] { return std::move(*response); };
  };
  return listen(std::move(executor), options, std::move(service_name), std::move(staged));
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
