#pragma once
// The central panel: the selected room's messages and the composer.

#include "src/app/vesper_app.hpp"
#include "src/ui/context.hpp"

namespace vesper::ui::gui {

void messages(app::VesperApp& app, Context& ctx);

}  // namespace vesper::ui::gui
