#pragma once
// The room list of the selected server, beside the server list.

#include "src/app/vesper_app.hpp"
#include "src/ui/context.hpp"

namespace vesper::ui::gui {

void rooms(app::VesperApp& app, Context& ctx);

}  // namespace vesper::ui::gui
