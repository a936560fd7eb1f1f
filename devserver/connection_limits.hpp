#pragma once
// What a server's connections may hold together: the bytes buffered for all of them (requests
// being read, answers not yet sent), shared by every server of the process, and how many are open.

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace vesper::devserver {

class ByteBudget {
 public:
  explicit ByteBudget(std::size_t limit) : limit_(limit) {}

  std::size_t limit() const { return limit_; }
  std::size_t used() const { return used_.load(); }
  bool fits(std::size_t bytes) const { return bytes <= limit_ && used() <= limit_ - bytes; }

  // Takes `bytes` only if they fit under the limit.
  bool try_take(std::size_t bytes);
  // Takes `bytes` even over the limit: answers already computed are never dropped.
  void take(std::size_t bytes) { used_.fetch_add(bytes); }
  // Gives bytes back; wakes the waiters that fit now.
  void give_back(std::size_t bytes);

  // Calls `wake` (once, from whichever thread gives bytes back) when `bytes` fit. False, and
  // `wake` is dropped, when they fit now.
  bool wait_for_room(std::size_t bytes, std::function<void()> wake);

 private:
  const std::size_t limit_;
  std::atomic<std::size_t> used_{0};
  std::mutex mutex_;  // guards waiters_
  struct Waiter {
    std::size_t bytes;
    std::function<void()> wake;
  };
  std::vector<Waiter> waiters_;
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
