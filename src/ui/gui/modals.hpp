#pragma once
// The floating dialogs: sign-up, login, auth code, account info, add server, add room.

#include "src/app/vesper_app.hpp"

namespace vesper::ui::gui {

void modals(app::VesperApp& app);

}  // namespace vesper::ui::gui
