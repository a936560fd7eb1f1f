#include "devserver/connection_limits.hpp"

namespace vesper::devserver {

bool ByteBudget::try_take(std::size_t bytes) {
  if (bytes == 0) return true;
  std::size_t now = used_.load();
  do {
    if (bytes > limit_ || now > limit_ - bytes) return false;
  } while (!used_.compare_exchange_weak(now, now + bytes));
  return true;
}

void ByteBudget::give_back(std::size_t bytes) {
  if (bytes == 0) return;
  used_.fetch_sub(bytes);
  // Waiters look at the budget under the lock as well, so none can see it full after this.
  std::vector<std::function<void()>> woken;
  {
    std::lock_guard lock(mutex_);
    std::erase_if(waiters_, [&](Waiter& waiter) {
      if (!fits(waiter.bytes)) return false;
      woken.push_back(std::move(waiter.wake));
      return true;
    });
  }
  for (auto& wake : woken)
    wake();
}

bool ByteBudget::wait_for_room(std::size_t bytes, std::function<void()> wake) {
  std::lock_guard lock(mutex_);
  if (fits(bytes)) return false;
  waiters_.push_back({bytes, std::move(wake)});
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
