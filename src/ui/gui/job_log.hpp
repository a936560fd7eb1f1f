#pragma once
// Where the interface's jobs write: the log target of the GUI, and the edge of their coroutines.

#include <memory>
#include <string_view>

#include "shared/log.hpp"
#include "src/app/job_edge.hpp"

namespace vesper::ui::gui {

inline constexpr const char* gui_log_target = "vesper_client::ui::gui";

inline std::shared_ptr<spdlog::logger> gui_log() {
  return vesper::log::get(gui_log_target);
}

// An exception that escapes a job ends that job with an error line.
inline auto job_ended(std::string_view job) {
  return app::log_escaped_exception(job, gui_log_target);
}

}  // namespace vesper::ui::gui
