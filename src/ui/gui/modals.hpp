#pragma once
// The floating windows: account info, sign-up, login, auth code, add server, add room,
// preferences, and the questions before deleting the account, leaving a server and deleting a
// room.

#include "src/app/vesper_app.hpp"
#include "src/ui/context.hpp"

namespace vesper::ui::gui {

void modals(app::VesperApp& app, Context& ctx);

}  // namespace vesper::ui::gui
