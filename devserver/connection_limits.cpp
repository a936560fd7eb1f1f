#include "devserver/connection_limits.hpp"

namespace vesper::devserver {

bool ByteBudget::try_take(std::size_t bytes) {
  if (bytes == 0) return true;
  std::size_t now = used_.load(std::memory_order_relaxed);
  do {
    if (bytes > limit_ || now > limit_ - bytes) return false;
  } while (!used_.compare_exchange_weak(now, now + bytes, std::memory_order_relaxed));
  return true;
}

void ByteBudget::give_back(std::size_t bytes) {
  if (bytes == 0) return;
  const std::size_t before = used_.fetch_sub(bytes, std::memory_order_relaxed);
  if (before - bytes >= limit_) return;
  // Checked under the lock in wait_for_room as well, so no waiter can register after this look
  // and still see the budget full.
  std::vector<std::function<void()>> woken;
  {
    std::lock_guard lock(mutex_);
    woken.swap(waiters_);
  }
  for (auto& wake : woken)
    wake();
}

bool ByteBudget::wait_for_room(std::function<void()> wake) {
  std::lock_guard lock(mutex_);
  if (!exhausted()) return false;
  waiters_.push_back(std::move(wake));
  return true;
}

bool ConnectionCount::try_open(std::optional<Slot>& slot) {
  std::size_t now = open_->load(std::memory_order_relaxed);
  do {
    if (now >= limit_) return false;
  } while (!open_->compare_exchange_weak(now, now + 1, std::memory_order_relaxed));
  slot.emplace(open_);
  return true;
}

}  // namespace vesper::devserver
