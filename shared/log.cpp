/*
 * Finds a logger by name in spdlog's registry or, when there is none, builds and registers one on
 * the default logger's sinks.
 */
#include "shared/log.hpp"

#include <mutex>

namespace vesper::log {

std::shared_ptr<spdlog::logger> get(const std::string& target) {
  // Held from lookup to registration, because spdlog refuses to register a name twice.
  static std::mutex creating;
  std::lock_guard lock(creating);
  if (auto existing = spdlog::get(target)) return existing;
  const auto fallback = spdlog::default_logger();
  auto logger =
      std::make_shared<spdlog::logger>(target, fallback->sinks().begin(), fallback->sinks().end());
  logger->set_level(fallback->level());
  spdlog::register_logger(logger);
  return logger;
}

}  // namespace vesper::log
