/*
 * Keeps the count of buffered bytes and of open connections, and picks which connection is closed
 * when either runs short. Each connection's Standing is made of atomics that any thread may read;
 * the byte budget holds its total in an atomic and its waiters and enrolled standings under one
 * mutex. Bytes leave through give_back(), which also runs the wake-ups left by wait_for_room().
 * make_room() only asks connections to close, so room appears later, when they give their bytes
 * back.
 */
#include "devserver/connection_limits.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace vesper::devserver {

std::optional<Standing::Clock::time_point> Standing::candidate_since() const {
  if (working() || evicted_.load()) return std::nullopt;
  return since();
}

bool Standing::evict(std::string reason) {
  // The exchange lets one caller through, so close_ runs at most once however many threads choose
  // this connection.
  if (evicted_.exchange(true)) return false;
  close_(std::move(reason));
  return true;
}

std::string Standing::stalled_for(Clock::time_point now) const {
  const double seconds = std::chrono::duration<double>(now - since()).count();
  return fmt::format("no frame finished for {:.1f} s{}", seconds,
                     finished_any() ? "" : ", nor any since it opened");
}

std::shared_ptr<Standing> first_to_go(const std::vector<std::shared_ptr<Standing>>& standings) {
  std::shared_ptr<Standing> first;
  for (const auto& standing : standings) {
    if (standing->candidate_since() && (!first || standing->goes_before(*first))) first = standing;
  }
  return first;
}

bool ByteBudget::try_take(std::size_t bytes) {
  if (bytes == 0) return true;
  std::size_t now = used_.load();
  do {
    // Compares by subtraction because now + bytes could overflow. With a limit of 100 and 70 used,
    // 30 fits (70 > 70 is false) and 31 does not (70 > 69). A failed exchange reloads now, so the
    // test is repeated on the fresh total.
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
  // Run after the lock is released, since a wake-up may come back to this budget and mutex_ is not
  // recursive. Nothing is reserved for the waiters, so several may wake for the same room and must
  // test again.
  for (auto& wake : woken)
    wake();
}

bool ByteBudget::wait_for_room(std::size_t bytes, std::function<void()> wake) {
  std::lock_guard lock(mutex_);
  if (fits(bytes)) return false;
  waiters_.push_back({bytes, std::move(wake)});
  return true;
}

void ByteBudget::enroll(std::weak_ptr<Standing> standing) {
  std::lock_guard lock(mutex_);
  // Dropping the ended connections here keeps the list from growing with every connection ever
  // accepted.
  std::erase_if(holders_, [](const auto& weak) { return weak.expired(); });
  holders_.push_back(std::move(standing));
}

ByteBudget::Room ByteBudget::make_room(std::size_t bytes, const Standing& asker,
                                       Clock::duration stalled_after) {
  const auto now = Clock::now();
  // Ordered by what they stood at when looked at: the connections go on changing meanwhile.
  struct Candidate {
    bool finished_any;
    Clock::time_point since;
    std::shared_ptr<Standing> standing;
  };
  std::vector<Candidate> candidates;
  std::size_t coming_back = 0;  // held by connections already closed to make room
  Room room;
  {
    std::lock_guard lock(mutex_);
    for (const auto& weak : holders_) {
      auto standing = weak.lock();
      if (!standing || standing->held() == 0) continue;
      if (standing->going()) {
        coming_back += standing->held();
        continue;
      }
      const auto since = standing->candidate_since();
      // The strict comparison also rules out the asker itself, if it is enrolled.
      if (!since || *since >= asker.since()) continue;
      if (now - *since >= stalled_after) {
        candidates.push_back({standing->finished_any(), *since, std::move(standing)});
      } else if (!room.retry_at || *since + stalled_after < *room.retry_at) {
        room.retry_at = *since + stalled_after;
      }
    }
  }
  // Same order as goes_before(), but on copied values: std::sort needs answers that do not change
  // while it runs.
  std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
    if (a.finished_any != b.finished_any) return !a.finished_any;
    return a.since < b.since;
  });
  const std::size_t used_now = used();
  const std::size_t wanted = used_now + bytes;
  // Bytes already on their way back are counted, or repeated calls would close more connections
  // than needed. With limit 100, 95 used, 20 wanted and 10 coming back, 5 remain to be freed.
  std::size_t to_free = wanted > limit_ + coming_back ? wanted - limit_ - coming_back : 0;
  for (const auto& [finished_any, since, standing] : candidates) {
    if (to_free == 0) break;
    const std::size_t held = standing->held();
    if (!standing->evict(fmt::format("to make room in what the server buffers: {} bytes held, {}",
                                     held, standing->stalled_for(now)))) {
      continue;
    }
    room.made = true;
    // Capped so that the unsigned count stops at zero when a connection held more than was needed.
    to_free -= std::min(to_free, held);
  }
  if (room.made) room.retry_at.reset();
  return room;
}

bool ConnectionCount::try_open(std::optional<Slot>& slot) {
  std::size_t now = open_->load(std::memory_order_relaxed);
  do {
    // Not an equality test, because open_anyway() can take the count past the limit.
    if (now >= limit_) return false;
  } while (!open_->compare_exchange_weak(now, now + 1, std::memory_order_relaxed));
  slot.emplace(open_);
  return true;
}

}  // namespace vesper::devserver
