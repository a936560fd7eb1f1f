/*
 * LogCapture adds a CaptureSink to an existing logger and lowers its level to debug for as long as
 * the object lives, and its destructor undoes both. Messages reach the sink through spdlog's
 * base_sink, which calls sink_it_ with its mutex held, and count scans a copy of the stored lines.
 */
#pragma once
// Collects what one logger writes, so tests can check log texts and levels.

#include <spdlog/sinks/base_sink.h>

#include <algorithm>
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

class CaptureSink : public spdlog::sinks::base_sink<std::mutex> {
 public:
  // Copying under the sink's mutex lets the caller scan the lines while other threads go on
  // logging.
  std::vector<LogLine> lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 protected:
  // The payload is a view that lasts only for this call, so its text is copied.
  void sink_it_(const spdlog::details::log_msg& message) override {
    lines_.push_back({message.level, std::string(message.payload.begin(), message.payload.end())});
  }
  void flush_() override {}

 private:
  std::vector<LogLine> lines_;
};

class LogCapture {
 public:
  explicit LogCapture(const std::string& target)
      : logger_(log::get(target)), sink_(std::make_shared<CaptureSink>()) {
    previous_level_ = logger_->level();
    logger_->set_level(spdlog::level::debug);
    logger_->sinks().push_back(sink_);
  }
  ~LogCapture() {
    auto& sinks = logger_->sinks();
    // Sinks are compared by pointer, so the logger's other sinks stay in place.
    sinks.erase(std::remove(sinks.begin(), sinks.end(), sink_), sinks.end());
    logger_->set_level(previous_level_);
  }

  // How many lines at `level` end with `text`.
  std::size_t count(spdlog::level::level_enum level, const std::string& text) {
    const auto lines = sink_->lines();
    return std::count_if(lines.begin(), lines.end(), [&](const LogLine& line) {
      return line.level == level && line.text.ends_with(text);
    });
  }

 private:
  std::shared_ptr<spdlog::logger> logger_;
  std::shared_ptr<CaptureSink> sink_;
  spdlog::level::level_enum previous_level_;
};

}  // namespace vesper::testing_support
