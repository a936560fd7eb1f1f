#pragma once
// The edge of every job's coroutine: an exception that escapes a job (none is expected; the
// network's failures are values) ends that job with an error line instead of vanishing.

#include <exception>
#include <string_view>

#include "shared/log.hpp"

namespace vesper::app {

inline auto log_escaped_exception(std::string_view job, const char* target = "vesper_client::app") {
  return [job, target](std::exception_ptr failure) {
    if (!failure) return;
    try {
      std::rethrow_exception(failure);
    } catch (const std::exception& error) {
      vesper::log::get(target)->error("Job {} ended by an exception: {}", job, error.what());
    } catch (...) {
      vesper::log::get(target)->error("Job {} ended by an exception", job);
    }
  };
}

}  // namespace vesper::app
