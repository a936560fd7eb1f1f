#pragma once
// A RecentLines sink, as the window reads the log, on the loggers of the client core and of the
// interface's jobs for the holder's lifetime. Declare it before the application whose jobs log, so
// that it outlives their threads.

#include <algorithm>
#include <memory>
#include <vector>

#include "shared/log.hpp"
#include "shared/recent_log.hpp"

namespace vesper::testing_support {

class RecentLog {
 public:
  RecentLog() {
    for (const char* target : {"vesper_client::app", "vesper_client::ui::gui"})
      loggers_.push_back(log::get(target));
    for (const auto& logger : loggers_)
      logger->sinks().push_back(sink);
  }
  ~RecentLog() {
    for (const auto& logger : loggers_) {
      auto& sinks = logger->sinks();
      sinks.erase(std::remove(sinks.begin(), sinks.end(), sink), sinks.end());
    }
  }
  RecentLog(const RecentLog&) = delete;
  RecentLog& operator=(const RecentLog&) = delete;

  std::shared_ptr<log::RecentLines> sink = std::make_shared<log::RecentLines>();

 private:
  std::vector<std::shared_ptr<spdlog::logger>> loggers_;
};

}  // namespace vesper::testing_support
