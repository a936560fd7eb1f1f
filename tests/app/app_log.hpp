#pragma once
// What the client core (or another part, by its target) writes to its log during a test.

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "rpc/log_capture.hpp"

namespace vesper::testing_support {

class AppLog {
 public:
  explicit AppLog(const char* target = "vesper_client::app")
      : logger_(log::get(target)), sink_(std::make_shared<CaptureSink>()) {
    previous_level_ = logger_->level();
    logger_->set_level(spdlog::level::info);
    logger_->sinks().push_back(sink_);
  }
  ~AppLog() {
    auto& sinks = logger_->sinks();
    sinks.erase(std::remove(sinks.begin(), sinks.end(), sink_), sinks.end());
    logger_->set_level(previous_level_);
  }
  AppLog(const AppLog&) = delete;
  AppLog& operator=(const AppLog&) = delete;

  std::vector<LogLine> lines() { return sink_->lines(); }

  // Lines at `level` that are exactly `text`.
  std::size_t count(spdlog::level::level_enum level, const std::string& text) {
    const auto all = lines();
    return std::count_if(all.begin(), all.end(), [&](const LogLine& line) {
      return line.level == level && line.text == text;
    });
  }
  // Lines at `level` that begin with `prefix`.
  std::size_t count_starting(spdlog::level::level_enum level, const std::string& prefix) {
    const auto all = lines();
    return std::count_if(all.begin(), all.end(), [&](const LogLine& line) {
      return line.level == level && line.text.starts_with(prefix);
    });
  }
  bool mentions(const std::string& text) {
    const auto all = lines();
    return std::any_of(all.begin(), all.end(), [&](const LogLine& line) {
      return line.text.find(text) != std::string::npos;
    });
  }

 private:
  std::shared_ptr<spdlog::logger> logger_;
  std::shared_ptr<CaptureSink> sink_;
  spdlog::level::level_enum previous_level_;
};

}  // namespace vesper::testing_support
