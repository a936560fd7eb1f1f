#pragma once
// The room list of the selected server, beside the server list.

#include "src/app/vesper_app.hpp"
#include "src/ui/context.hpp"

namespace vesper::ui::gui {

void rooms(app::VesperApp& app, Context& ctx);

// The question before deleting a room, asked where the user chose to be asked before
// irreversible actions: it names the room and server selected at the click, with "Delete" and
// "Cancel".
void delete_room_question(app::VesperApp& app, Context& ctx);

}  // namespace vesper::ui::gui
