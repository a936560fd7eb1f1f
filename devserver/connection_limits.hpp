#pragma once
// What a server's connections may hold together: the bytes buffered for all of them (requests
// being read, answers not yet sent), shared by every server of the process, and how many are open.
// When room is needed in either, the connection that has gone longest without finishing a frame
// is the one to go, whatever bytes it trickles meanwhile.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vesper::devserver {

// How one connection stands, as the limits that may close it to make room see it. The connection
// keeps it up to date on its own strand; the limits read it from any thread.
class Standing {
 public:
  using Clock = std::chrono::steady_clock;

  Standing() { mark(Clock::now()); }

  // When the connection last got somewhere: it finished a frame either way, began reading the
  // frame it is in the middle of, or opened.
  Clock::time_point since() const { return Clock::time_point(Clock::duration(since_.load())); }
  void finished_frame(Clock::time_point now) {
    mark(now);
    finished_any_ = true;
  }
  void began_frame(Clock::time_point now) { mark(now); }
  // Whether it has finished any frame since it opened: one that never has goes before any that
  // has, so that a crowd of newcomers that send nothing cannot push out the clients that work.
  bool finished_any() const { return finished_any_.load(); }
  // Whether it is to go before `other` when room is needed.
  bool goes_before(const Standing& other) const {
    if (finished_any() != other.finished_any()) return !finished_any();
    return since() < other.since();
  }
  // Why it goes, for the log: how long it got nowhere.
  std::string stalled_for(Clock::time_point now) const;

  // A request of its own is being worked on: the wait is the server's, not the connection's.
  bool working() const { return working_.load(); }
  void set_working(bool working) { working_ = working; }

  // Bytes of the shared budget it holds.
  std::size_t held() const { return held_.load(); }
  void set_held(std::size_t bytes) { held_ = bytes; }

  // How to close it, from any thread; set before the limits may see it.
  void on_eviction(std::function<void(std::string reason)> close) { close_ = std::move(close); }
  // Since when it may be closed to make room: absent while it is working or already going.
  std::optional<Clock::time_point> candidate_since() const;
  // Closed to make room, and its bytes not all given back yet.
  bool going() const { return evicted_.load(); }
  // Closes it to make room, unless another was quicker. Any thread.
  bool evict(std::string reason);

 private:
  void mark(Clock::time_point now) { since_ = now.time_since_epoch().count(); }

  std::atomic<Clock::rep> since_{0};
  std::atomic<bool> finished_any_{false};
  std::atomic<bool> working_{false};
  std::atomic<std::size_t> held_{0};
  std::atomic<bool> evicted_{false};
  std::function<void(std::string)> close_;
};

// Of `standings`, the one to go first to make room; none when every one is working or already
// going.
std::shared_ptr<Standing> first_to_go(const std::vector<std::shared_ptr<Standing>>& standings);

class ByteBudget {
 public:
  using Clock = Standing::Clock;

  explicit ByteBudget(std::size_t limit) : limit_(limit) {}

  std::size_t limit() const { return limit_; }
  std::size_t used() const { return used_.load(); }
  bool fits(std::size_t bytes) const { return bytes <= limit_ && used() <= limit_ - bytes; }

  // Takes `bytes` only if they fit under the limit.
  bool try_take(std::size_t bytes);
  // Takes `bytes` even over the limit: memory already held is never dropped.
  void take(std::size_t bytes) { used_.fetch_add(bytes); }
  // Gives bytes back; wakes the waiters that fit now.
  void give_back(std::size_t bytes);

  // Calls `wake` (once, from whichever thread gives bytes back) when `bytes` fit. False, and
  // `wake` is dropped, when they fit now.
  bool wait_for_room(std::size_t bytes, std::function<void()> wake);

  // A connection whose bytes may be taken back by closing it, for as long as it lives.
  void enroll(std::weak_ptr<Standing> standing);

  struct Room {
    bool made = false;  // connections were closed; their bytes come back as they end
    // With none closed: when the next connection becomes old enough to close, if any will.
    std::optional<Clock::time_point> retry_at{};
  };
  // Makes room for `bytes` more by closing connections that hold some, the first to go first,
  // as long as each has gone `stalled_after` without finishing a frame, and longer than `asker`,
  // the connection that needs the room (a newcomer has gone no time at all).
  Room make_room(std::size_t bytes, const Standing& asker, Clock::duration stalled_after);

 private:
  const std::size_t limit_;
  std::atomic<std::size_t> used_{0};
  std::mutex mutex_;  // guards waiters_ and holders_
  struct Waiter {
    std::size_t bytes;
    std::function<void()> wake;
  };
  std::vector<Waiter> waiters_;
  std::vector<std::weak_ptr<Standing>> holders_;
};

// Counts open connections; a slot is held by each connection for its whole life.
class ConnectionCount {
 public:
  class Slot {
   public:
    explicit Slot(std::shared_ptr<std::atomic<std::size_t>> open) : open_(std::move(open)) {}
    Slot(Slot&&) noexcept = default;
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;
    Slot& operator=(Slot&&) = delete;
    ~Slot() {
      if (open_) open_->fetch_sub(1, std::memory_order_relaxed);
    }

   private:
    std::shared_ptr<std::atomic<std::size_t>> open_;
  };

  explicit ConnectionCount(std::size_t limit) : limit_(limit) {}
  std::size_t limit() const { return limit_; }
  std::size_t open() const { return open_->load(std::memory_order_relaxed); }

  // A slot, or false when `limit` connections are open already.
  bool try_open(std::optional<Slot>& slot);
  // A slot beyond the limit, for a connection that takes the place of one being closed.
  Slot open_anyway() {
    open_->fetch_add(1, std::memory_order_relaxed);
    return Slot(open_);
  }

 private:
  const std::size_t limit_;
  std::shared_ptr<std::atomic<std::size_t>> open_ = std::make_shared<std::atomic<std::size_t>>(0);
};

}  // namespace vesper::devserver
