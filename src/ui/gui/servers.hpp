#pragma once
// The server list panel on the left.

#include "src/app/vesper_app.hpp"
#include "src/ui/context.hpp"

namespace vesper::ui::gui {

void servers(app::VesperApp& app, Context& ctx);

}  // namespace vesper::ui::gui
