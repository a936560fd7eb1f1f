#pragma once
// The menu bar along the top of the window and the account menu.

#include "src/app/vesper_app.hpp"
#include "src/ui/context.hpp"

namespace vesper::ui::gui {

void top_panel(app::VesperApp& app, Context& ctx);

}  // namespace vesper::ui::gui
