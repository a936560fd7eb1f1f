#pragma once
// A broadcast channel of fixed capacity between background jobs and the frame step: any number of
// senders on any thread, one receiver on the GUI thread that never waits.
//
// When a message arrives while `capacity` unread ones are waiting, the oldest is dropped; the next
// receive reports how many were lost, and reading then continues with the oldest message still
// kept. Every accepted message calls the wake function, so a window asleep in its event loop draws
// a frame to apply it.

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <variant>

namespace vesper::app {

struct Empty {};
struct Lagged {
  std::uint64_t missed = 0;  // messages dropped since the previous receive
};

// What one receive finds: nothing, a report of lost messages, or the next message.
template <class T>
using Received = std::variant<Empty, Lagged, T>;

namespace channel_detail {

template <class T>
struct State {
  std::size_t capacity;
  std::function<void()> wake;
  std::mutex mutex;
  std::deque<T> queue;
  std::uint64_t missed = 0;
  bool receiver_alive = true;
};

}  // namespace channel_detail

template <class T>
class Sender {
 public:
  // Queues the message and wakes the window; false once the receiver is gone, which tells a job
  // that nobody will ever read what it reports.
  bool send(T message) const {
    {
      std::lock_guard lock(state_->mutex);
      if (!state_->receiver_alive) return false;
      if (state_->queue.size() == state_->capacity) {
        state_->queue.pop_front();
        ++state_->missed;
      }
      state_->queue.push_back(std::move(message));
    }
    if (state_->wake) state_->wake();
    return true;
  }

  bool receiver_alive() const {
    std::lock_guard lock(state_->mutex);
    return state_->receiver_alive;
  }

 private:
  explicit Sender(std::shared_ptr<channel_detail::State<T>> state) : state_(std::move(state)) {}
  template <class U>
  friend struct ResultChannel;

  std::shared_ptr<channel_detail::State<T>> state_;
};

template <class T>
class Receiver {
 public:
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  Receiver(Receiver&& other) noexcept : state_(std::move(other.state_)) {}
  Receiver& operator=(Receiver&&) = delete;

  ~Receiver() {
    if (!state_) return;
    std::deque<T> unread;  // destroyed outside the lock
    std::lock_guard lock(state_->mutex);
    state_->receiver_alive = false;
    unread.swap(state_->queue);
  }

  // Never waits.
  Received<T> try_receive() {
    std::lock_guard lock(state_->mutex);
    if (state_->missed > 0) {
      const auto missed = state_->missed;
      state_->missed = 0;
      return Lagged{missed};
    }
    if (state_->queue.empty()) return Empty{};
    Received<T> next{std::in_place_index<2>, std::move(state_->queue.front())};
    state_->queue.pop_front();
    return next;
  }

 private:
  explicit Receiver(std::shared_ptr<channel_detail::State<T>> state) : state_(std::move(state)) {}
  template <class U>
  friend struct ResultChannel;

  std::shared_ptr<channel_detail::State<T>> state_;
};

// One result channel as the application holds it: a sending end to clone into jobs and the one
// receiving end.
template <class T>
struct ResultChannel {
  static constexpr std::size_t default_capacity = 256;

  explicit ResultChannel(std::function<void()> wake, std::size_t capacity = default_capacity)
      : ResultChannel(
            Shared{std::make_shared<channel_detail::State<T>>(capacity, std::move(wake))}) {}

  Sender<T> sender;
  Receiver<T> receiver;

 private:
  struct Shared {
    std::shared_ptr<channel_detail::State<T>> state;
  };
  explicit ResultChannel(Shared shared) : sender(shared.state), receiver(shared.state) {}
};

}  // namespace vesper::app
