/*
 * Builds one spdlog logger over a standard output sink and an in-memory one, and makes it the
 * default.
 */
#include "src/shell/log_sink.hpp"

#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include <memory>

namespace vesper::shell {

bool log_colours_wanted(const std::optional<std::string>& no_color) {
  // Unset and empty both allow colours; any other value, even "0", turns them off.
  return !no_color || no_color->empty();
}

std::shared_ptr<log::RecentLines> install_log_sink(bool colours) {
  // Colours follow the terminal when allowed: a log piped into a file stays plain.
  auto output = std::make_shared<spdlog::sinks::stdout_color_sink_mt>(
      colours ? spdlog::color_mode::automatic : spdlog::color_mode::never);
  auto recent = std::make_shared<log::RecentLines>();
  auto logger = std::make_shared<spdlog::logger>(
      "vesper_client", spdlog::sinks_init_list{std::move(output), recent});
  logger->set_level(spdlog::level::info);
  // The Z is literal text, true because the time is given in UTC; %^ and %$ limit the colour to
  // the level.
  logger->set_pattern("%Y-%m-%dT%H:%M:%S.%fZ %^%l%$ %n: %v", spdlog::pattern_time_type::utc);
  spdlog::set_default_logger(std::move(logger));
  return recent;
}

}  // namespace vesper::shell
