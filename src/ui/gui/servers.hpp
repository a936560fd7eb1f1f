#pragma once
// The server list panel on the left.

#include "src/app/vesper_app.hpp"

namespace vesper::ui::gui {

void servers(app::VesperApp& app);

}  // namespace vesper::ui::gui
