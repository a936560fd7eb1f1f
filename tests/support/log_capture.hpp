#pragma once
// What one logger writes while a test runs, for checking log texts and levels.

#include <spdlog/sinks/base_sink.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "shared/log.hpp"

namespace vesper::testing_support {

struct LogLine {
  spdlog::level::level_enum level;
  std::string text;
};

class LogCapture {
 public:
  // Lines of `target` at `lowest` and above; the logger's own level comes back at the end.
  explicit LogCapture(const std::string& target = "vesper_client::app",
                      spdlog::level::level_enum lowest = spdlog::level::info)
      : logger_(log::get(target)), sink_(std::make_shared<Sink>()) {
    previous_level_ = logger_->level();
    logger_->set_level(lowest);
    logger_->sinks().push_back(sink_);
  }
  ~LogCapture() {
    std::erase(logger_->sinks(), sink_);
    logger_->set_level(previous_level_);
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<LogLine> lines() {
    std::lock_guard lock(sink_->lines_mutex);
    return sink_->lines;
  }
  // The texts alone, in order.
  std::vector<std::string> texts() {
    std::vector<std::string> texts;
    for (auto& line : lines())
      texts.push_back(std::move(line.text));
    return texts;
  }
  // Every text, each followed by a line break.
  std::string text() {
    std::string all;
    for (const auto& line : lines())
      all += line.text + "\n";
    return all;
  }

  // Lines at `level` that are exactly `text`.
  std::size_t count(spdlog::level::level_enum level, const std::string& text) {
    return count_if(level, [&](const std::string& line) { return line == text; });
  }
  // Lines at `level` that begin with `prefix`.
  std::size_t count_starting(spdlog::level::level_enum level, const std::string& prefix) {
    return count_if(level, [&](const std::string& line) { return line.starts_with(prefix); });
  }
  // Lines at `level` that end with `suffix`.
  std::size_t count_ending(spdlog::level::level_enum level, const std::string& suffix) {
    return count_if(level, [&](const std::string& line) { return line.ends_with(suffix); });
  }
  // Whether any line, at any level, holds `text`.
  bool mentions(const std::string& text) {
    const auto all = lines();
    return std::any_of(all.begin(), all.end(), [&](const LogLine& line) {
      return line.text.find(text) != std::string::npos;
    });
  }

  // Waits until at least one line has been written; false when `within` passes first.
  bool wait_for_line(std::chrono::milliseconds within) {
    std::unique_lock lock(sink_->lines_mutex);
    return sink_->arrived.wait_for(lock, within, [&] { return !sink_->lines.empty(); });
  }

 private:
  struct Sink : spdlog::sinks::base_sink<std::mutex> {
    std::mutex lines_mutex;
    std::condition_variable arrived;
    std::vector<LogLine> lines;

    void sink_it_(const spdlog::details::log_msg& message) override {
      {
        std::lock_guard lock(lines_mutex);
        lines.push_back(
            {message.level, std::string(message.payload.begin(), message.payload.end())});
      }
      arrived.notify_all();
    }
    void flush_() override {}
  };

  template <class Matches>
  std::size_t count_if(spdlog::level::level_enum level, Matches matches) {
    const auto all = lines();
    return std::count_if(all.begin(), all.end(), [&](const LogLine& line) {
      return line.level == level && matches(line.text);
    });
  }

  std::shared_ptr<spdlog::logger> logger_;
  std::shared_ptr<Sink> sink_;
  spdlog::level::level_enum previous_level_;
};

}  // namespace vesper::testing_support
