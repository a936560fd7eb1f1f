#pragma once
// How a call goes through a connection, all on its strand: submitted from any thread and started
// in batches, queued while the in-flight limit is reached, answered, timed out by the one deadline
// timer, or abandoned by its caller. Part of connection.hpp, which includes this at its end.

#include "rpc/connection.hpp"

namespace vesper::rpc {

template <class Service>
template <class Handler, class Map>
void Connection<Service>::submit(std::shared_ptr<void> keep_alive, std::uint64_t id,
                                 CallContext context, Request&& request, std::string_view name,
                                 Handler&& handler, Map map) {
  using Held = CallWith<std::decay_t<Handler>, Map>;
  auto call = std::make_shared<Held>(std::forward<Handler>(handler), std::move(map),
                                     std::move(keep_alive), id, context, std::move(request), name);
  auto slot = asio::get_associated_cancellation_slot(*call->handler);
  if (slot.is_connected()) {
    // A caller that stops waiting signals from its own thread; the driver hears of it on the
    // strand, and a call that has ended by then is left alone.
    slot.assign([strand = strand_, weak_self = this->weak_from_this(),
                 weak_call = std::weak_ptr<Call>(call)](asio::cancellation_type type) {
      if (type == asio::cancellation_type::none) return;
      if (const auto abandoned = weak_call.lock()) {
        // Marked at once: a call the driver has not taken yet is then dropped unsent wherever it
        // waits, even if the driver takes it before it hears of this.
        abandoned->abandoned.store(true, std::memory_order_relaxed);
      }
      asio::post(strand, [weak_self, weak_call] {
        const auto self = weak_self.lock();
        const auto abandoned = weak_call.lock();
        if (self && abandoned) self->abandon(abandoned);
      });
    });
  }
  bool post_start = false;
  {
    const std::lock_guard lock(submitted_mutex_);
    submitted_.push_back(std::move(call));
    post_start = !std::exchange(start_posted_, true);
  }
  if (post_start) {
    asio::post(strand_, [self = this->shared_from_this()] { self->start_submitted(); });
  }
}

template <class Service>
void Connection<Service>::start_submitted() {
  {
    const std::lock_guard lock(submitted_mutex_);
    starting_.swap(submitted_);
    start_posted_ = false;
  }
  // Starting a call can resume a caller, whose next call goes to `submitted_`, never here.
  for (auto& call : starting_)
    start_call(std::move(call));
  starting_.clear();
}

template <class Service>
void Connection<Service>::start_call(std::shared_ptr<Call> call) {
  // Each call gets its own non-zero span id within the caller's trace.
  do {
    call->context.trace_context.span_id = random_();
  } while (call->context.trace_context.span_id == 0);

  if (ended_) {
    complete(*call, tl::unexpected(CallError::shutdown()));
    return;
  }
  if (dropped_unsent(*call)) return;
  if (!waiting_.empty() || pending_.size() >= config_.pending_capacity) {
    call->state = State::Waiting;
    waiting_.push_back(std::move(call));  // back-pressure: wait for room in the queue
    return;
  }
  call->state = State::Pending;
  pending_.push_back(std::move(call));
  pump();
}

template <class Service>
void Connection<Service>::pump() {
  while (!ended_ && !pending_.empty() && in_flight_.size() < config_.in_flight_limit) {
    auto call = std::move(pending_.front());
    pending_.pop_front();
    wake_waiting_call();
    if (dropped_unsent(*call)) continue;

    call->state = State::InFlight;
    // The time left is measured as each request is written, never shared between requests.
    FrameWriter frame(write_buffer_);
    write_request_payload(write_buffer_, call->context, call->id, call->request, WallClock::now());
    if (!frame.finish()) {
      complete(*call,
               tl::unexpected(CallError::send("the request is larger than a frame can hold")));
      log_->warn("Connection broken: could not write to the transport");
      end();
      return;
    }
    watch_deadline(*call);
    if (log_->should_log(spdlog::level::info)) log_->info("{}: SendRequest", span(*call));
    if (spare_nodes_.empty()) {
      in_flight_.emplace(call->id, std::move(call));
    } else {
      auto node = std::move(spare_nodes_.back());
      spare_nodes_.pop_back();
      node.key() = call->id;
      node.mapped() = std::move(call);
      in_flight_.insert(std::move(node));
    }
    wake_writer();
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
void Connection<Service>::wake_writer() {
  if (!std::exchange(writer_waiting_, false)) return;
  writer_wake_.cancel();
}

template <class Service>
void Connection<Service>::wake_waiting_call() {
  if (waiting_.empty() || ended_) return;
  auto call = std::move(waiting_.front());
  waiting_.pop_front();
  call->state = State::Pending;
  pending_.push_back(std::move(call));
}

// A call whose caller stopped waiting before the driver took it is never written, so the server
// never hears of it: neither its request nor a cancel.
template <class Service>
bool Connection<Service>::dropped_unsent(Call& call) {
  if (!call.abandoned.load(std::memory_order_relaxed)) return false;
  log_->info("{}: AbortRequest", span(call));
  complete(call, tl::unexpected(CallError::shutdown()));  // nobody reads this
  return true;
}

template <class Service>
void Connection<Service>::complete(Call& call, Outcome&& outcome) {
  call.state = State::Done;
  call.keep_alive.reset();
  call.finish(std::move(outcome));
}

template <class Service>
std::shared_ptr<typename Connection<Service>::Call> Connection<Service>::take_in_flight(
    typename InFlight::iterator found) {
  auto node = in_flight_.extract(found);
  auto call = std::move(node.mapped());
  if (spare_nodes_.size() < config_.in_flight_limit) spare_nodes_.push_back(std::move(node));
  if (in_flight_.empty()) stop_watching_deadlines();
  return call;
}

// With nothing in flight there is no deadline left to watch: the timer is stopped, not left to
// wake the driver for calls long answered (a poller's connection would be woken once a poll).
template <class Service>
void Connection<Service>::stop_watching_deadlines() {
  expiries_.clear();
  if (!timer_set_for_) return;
  timer_set_for_.reset();
  deadline_timer_.cancel();
}

template <class Service>
void Connection<Service>::deliver(CallResponse<Response>&& response) {
  const auto found = in_flight_.find(response.request_id);
  if (found == in_flight_.end()) {
    log_->debug("No in-flight request found for request_id = {}.", response.request_id);
    return;
  }
  const auto call = take_in_flight(found);
  if (log_->should_log(spdlog::level::info)) log_->info("{}: ReceiveResponse", span(*call));
  if (response.message) {
    complete(*call, std::move(*response.message));
  } else {
    complete(*call, tl::unexpected(CallError::server(std::move(response.message.error()))));
  }
}

template <class Service>
void Connection<Service>::watch_deadline(const Call& call) {
  // Ended calls leave their entries behind; rebuilding once they outnumber the live ones keeps
  // the heap within a small multiple of the calls in flight.
  if (expiries_.size() >= 2 * in_flight_.size() + 64) {
    std::erase_if(expiries_, [&](const Expiry& expiry) { return !in_flight_.contains(expiry.id); });
    std::make_heap(expiries_.begin(), expiries_.end(), std::greater<>{});
  }
  expiries_.push_back({call.context.deadline, call.id});
  std::push_heap(expiries_.begin(), expiries_.end(), std::greater<>{});
  if (!timer_set_for_ || call.context.deadline < *timer_set_for_) {
    arm_deadline_timer(call.context.deadline);
  }
}

template <class Service>
void Connection<Service>::arm_deadline_timer(WallClock::time_point at) {
  timer_set_for_ = at;
  deadline_timer_.expires_at(at);  // a wait still pending ends with operation_aborted
  deadline_timer_.async_wait([self = this->shared_from_this()](std::error_code error) {
    if (!error) self->on_deadline_timer();
  });
}

template <class Service>
void Connection<Service>::on_deadline_timer() {
  timer_set_for_.reset();
  if (ended_) return;
  const auto now = WallClock::now();
  while (!expiries_.empty() && expiries_.front().at <= now) {
    const std::uint64_t id = expiries_.front().id;
    std::pop_heap(expiries_.begin(), expiries_.end(), std::greater<>{});
    expiries_.pop_back();
    if (const auto found = in_flight_.find(id); found != in_flight_.end()) {
      expire(take_in_flight(found));
      if (ended_) return;
    }
  }
  if (!expiries_.empty()) arm_deadline_timer(expiries_.front().at);
}

template <class Service>
void Connection<Service>::expire(const std::shared_ptr<Call>& call) {
  log_->error("{}: DeadlineExceeded", span(*call));
  complete(*call, tl::unexpected(CallError::deadline_exceeded()));
  pump();
  finish_if_released();
}

template <class Service>
void Connection<Service>::abandon(const std::shared_ptr<Call>& call) {
  switch (call->state) {
    case State::Submitted:
      return;  // not started yet: starting it drops it
    case State::Waiting:
      std::erase(waiting_, call);
      complete(*call, tl::unexpected(CallError::shutdown()));  // nobody reads this
      return;
    case State::Pending:
      std::erase(pending_, call);
      (void)dropped_unsent(*call);
      wake_waiting_call();
      return;
    case State::InFlight:
      break;
    case State::Done:
      return;
  }
  if (const auto found = in_flight_.find(call->id); found != in_flight_.end()) {
    (void)take_in_flight(found);
  }
  if (!ended_) {
    FrameWriter frame(write_buffer_);
    write_cancel_payload(write_buffer_, call->context.trace_context, call->id);
    (void)frame.finish();  // a cancel is far below the frame limit
    log_->info("{}: CancelRequest", span(*call));
    wake_writer();
  }
  complete(*call, tl::unexpected(CallError::shutdown()));
  pump();
  finish_if_released();
}

}  // namespace vesper::rpc
