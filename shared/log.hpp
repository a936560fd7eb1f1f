#pragma once
// Named loggers: one per target (a module path such as "vesper_client::app"), all writing to the
// process-wide sinks of the default logger.

#include <spdlog/spdlog.h>

#include <memory>
#include <string>

namespace vesper::log {

// The logger for `target`, created on first use with the default logger's sinks and level.
std::shared_ptr<spdlog::logger> get(const std::string& target);

}  // namespace vesper::log
