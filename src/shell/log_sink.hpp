#pragma once
// The process-wide log: one line per record on standard output, info and above, every target
// shown, each line "timestamp level target: message" with the timestamp in UTC RFC 3339.

#include <optional>
#include <string>

namespace vesper::shell {

// True unless NO_COLOR holds a non-empty value.
bool log_colours_wanted(const std::optional<std::string>& no_color);

// Installs the sink as the default logger, so that every `log::get(target)` logger shares it.
void install_log_sink(bool colours);

}  // namespace vesper::shell
