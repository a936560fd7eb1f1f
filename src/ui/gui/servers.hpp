#pragma once
// The server list panel on the left.

#include "src/app/vesper_app.hpp"
#include "src/ui/context.hpp"

namespace vesper::ui::gui {

void servers(app::VesperApp& app, Context& ctx);

// The question before leaving a server, asked where the user chose to be asked before
// irreversible actions: it names the server selected at the click, with "Leave" and "Cancel".
void leave_server_question(app::VesperApp& app, Context& ctx);

}  // namespace vesper::ui::gui
