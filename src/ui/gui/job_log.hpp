#pragma once
// Where the interface's jobs write: the log target of the GUI.

#include <memory>

#include "shared/log.hpp"

namespace vesper::ui::gui {

inline constexpr const char* gui_log_target = "vesper_client::ui::gui";

inline std::shared_ptr<spdlog::logger> gui_log() {
  return vesper::log::get(gui_log_target);
}

}  // namespace vesper::ui::gui
