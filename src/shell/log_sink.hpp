#pragma once
// The process-wide log: one line per record on standard output, info and above, every target
// shown, each line "timestamp level target: message" with the timestamp in UTC RFC 3339. Beside it
// the latest warning and error lines are kept in memory for the window to list.

#include <memory>
#include <optional>
#include <string>

#include "shared/recent_log.hpp"

namespace vesper::shell {

// True unless NO_COLOR holds a non-empty value.
bool log_colours_wanted(const std::optional<std::string>& no_color);

// Installs the sinks as the default logger's, so that every `log::get(target)` logger made after
// shares them; returns the one that keeps the latest warnings and errors.
std::shared_ptr<log::RecentLines> install_log_sink(bool colours);

}  // namespace vesper::shell
