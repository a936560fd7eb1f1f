#pragma once
// The central panel: the selected room's messages and the composer.

#include <cstdint>
#include <string_view>

#include "src/app/vesper_app.hpp"
#include "src/types/server_address.hpp"
#include "src/ui/context.hpp"

namespace vesper::ui::gui {

void messages(app::VesperApp& app, Context& ctx);

// Brings the message `id` of the room `roomid` on the server at `server` into view, a third of
// the way down, and marks it for a moment (a band behind it that fades over two seconds): what a
// search result does when chosen. The caller selects the server and the room
// (app.selected_server_id, app.selected_room_id), before or after the call; the view scrolls once
// that room is shown and its layout reaches the message, in this frame or a few later. A message
// the room does not list is given up once the room is laid out whole; a later call replaces an
// earlier one, and another room shown first drops it.
void show_message(Context& ctx, const types::ServerAddress& server, std::string_view roomid,
                  std::int64_t id);

}  // namespace vesper::ui::gui
