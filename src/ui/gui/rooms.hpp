#pragma once
// The room list of the selected server, beside the server list.

#include "src/app/vesper_app.hpp"

namespace vesper::ui::gui {

void rooms(app::VesperApp& app);

}  // namespace vesper::ui::gui
