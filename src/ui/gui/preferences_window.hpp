#pragma once
// The Preferences window: one check box per preference, in the table's order.

#include "src/app/vesper_app.hpp"
#include "src/ui/context.hpp"

namespace vesper::ui::gui {

void preferences_window(app::VesperApp& app, Context& ctx);

}  // namespace vesper::ui::gui
