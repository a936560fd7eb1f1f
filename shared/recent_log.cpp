#include "shared/recent_log.hpp"

#include <utility>

namespace vesper::log {
namespace {

// A wake that logs (a window system reporting a failure to post its event, say) comes back here
// on the same thread; it is not woken again for its own line.
thread_local bool waking = false;

// The note of the innermost NotedLines of this thread; null outside of one.
thread_local const std::any* current_note = nullptr;

}  // namespace

NotedLines::NotedLines(std::any note) : note_(std::move(note)), outer_(current_note) {
  current_note = &note_;
}

NotedLines::~NotedLines() {
  current_note = outer_;
}

RecentLines::RecentLines(std::size_t capacity, spdlog::level::level_enum lowest)
    : capacity_(capacity) {
  set_level(lowest);
}

void RecentLines::log(const spdlog::details::log_msg& message) {
  if (!should_log(message.level) || capacity_ == 0) return;
  RecentLine line{message.time, message.level,
                  std::string(message.logger_name.data(), message.logger_name.size()),
                  std::string(message.payload.data(), message.payload.size()),
                  current_note ? *current_note : std::any()};
  std::function<void()> wake;
  {
    std::lock_guard lock(mutex_);
    if (lines_.size() == capacity_) lines_.pop_front();
    lines_.push_back(std::move(line));
    written_.fetch_add(1, std::memory_order_release);
    wake = wake_;
  }
  if (!wake || waking) return;
  waking = true;
  wake();
  waking = false;
}

void RecentLines::set_wake(std::function<void()> wake) {
  std::lock_guard lock(mutex_);
  wake_ = std::move(wake);
}

RecentLines::Copy RecentLines::copy() const {
  std::lock_guard lock(mutex_);
  return Copy{{lines_.begin(), lines_.end()}, written_.load(std::memory_order_relaxed)};
}

}  // namespace vesper::log
