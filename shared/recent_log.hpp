#pragma once
// A log sink that keeps the latest warning and error lines in memory, so a window can list what
// went wrong lately: bounded (the oldest go first), written from any thread, read by copy.

#include <spdlog/sinks/sink.h>

#include <any>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vesper::log {

struct RecentLine {
  std::chrono::system_clock::time_point time;
  spdlog::level::level_enum level = spdlog::level::warn;
  std::string target;  // the logger's name
  std::string text;    // the message, without the line's timestamp, level and target
  // What the code that wrote the line said it is about, in terms of its own (see NotedLines):
  // the line itself is written for the log's readers. Empty for most lines.
  std::any note;
};

// While it lives, every line the constructing thread writes to a RecentLines sink carries a copy
// of `note`. Scopes nest: the innermost one's note is the one carried.
class NotedLines {
 public:
  explicit NotedLines(std::any note);
  ~NotedLines();
  NotedLines(const NotedLines&) = delete;
  NotedLines& operator=(const NotedLines&) = delete;

 private:
  std::any note_;
  const std::any* outer_;
};

class RecentLines final : public spdlog::sinks::sink {
 public:
  static constexpr std::size_t default_capacity = 300;

  // Keeps lines at `lowest` and above, at most `capacity` of them.
  explicit RecentLines(std::size_t capacity = default_capacity,
                       spdlog::level::level_enum lowest = spdlog::level::warn);

  void log(const spdlog::details::log_msg& message) override;
  void flush() override {}
  // The lines are kept as records, not as formatted text.
  void set_pattern(const std::string&) override {}
  void set_formatter(std::unique_ptr<spdlog::formatter>) override {}

  // Called after each line kept, on the thread that logged it and outside the sink's lock (so it
  // may log itself); empty: nobody is told.
  void set_wake(std::function<void()> wake);

  // How many lines were ever kept, the dropped ones included: a reader that saw this number
  // before has nothing new to copy.
  std::uint64_t written() const { return written_.load(std::memory_order_acquire); }

  // The lines kept, oldest first, and the written() count they make up.
  struct Copy {
    std::vector<RecentLine> lines;
    std::uint64_t written = 0;
  };
  Copy copy() const;

 private:
  const std::size_t capacity_;
  mutable std::mutex mutex_;
  std::deque<RecentLine> lines_;
  std::function<void()> wake_;
  std::atomic<std::uint64_t> written_ = 0;
};

}  // namespace vesper::log
