#pragma once
// The whole program: the task runtime, the log, the icon, then the window until it closes.
// `main` runs it as it is; the end-to-end tests run it with an observer of every frame.

#include <functional>

#include "src/ui/record.hpp"

namespace vesper {

struct ProgramHooks {
  // Called after each frame with what it drew; when set, the frame records its widgets.
  std::function<void(const ui::FrameRecord&)> after_frame;
};

// The process's exit status.
int run_program(const ProgramHooks& hooks = {});

}  // namespace vesper
