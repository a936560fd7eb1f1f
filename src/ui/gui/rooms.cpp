#include "src/ui/gui/rooms.hpp"

#include <optional>
#include <string>

#include "src/ui/gui/chat_jobs.hpp"
#include "src/ui/gui/search_window.hpp"
#include "src/ui/layout.hpp"

namespace vesper::ui::gui {
namespace {

// The last listed server with the selected id: with two of one id, the later one is shown.
const app::CServer* current_server(const app::VesperApp& app) {
  if (!app.active_servers) return nullptr;
  const app::CServer* found = nullptr;
  for (const auto& server : *app.active_servers) {
    if (server.server_id == app.selected_server_id) found = &server;
  }
  return found;
}

void delete_selected_room(app::VesperApp& app, const app::CServer& server) {
  if (!app.current_user) return;
  delete_room(app.runtime.executor, without_messages(server), app.current_user->token,
              app.current_user->username, app.selected_room_id, app.delete_room_channel.sender);
}

constexpr const char* room_menu_id = "room_menu";

// The room whose menu is open, taken when it opened.
struct RoomMenuTarget {
  std::string roomid;
};

}  // namespace

void rooms(app::VesperApp& app, Context& ctx) {
  begin_side_panel(ctx, "room_panel");
  const app::CServer* server = current_server(app);
  panel_heading(ctx, "Rooms");
  if (server && server->is_admin) {
    same_line(ctx);
    if (button(ctx, "+")) app.show_add_room = true;
    if (!app.selected_room_id.empty()) {
      same_line(ctx);
      const std::string remove = "Delete the room " + app.selected_room_id;
      if (button(ctx, "-", remove.c_str())) delete_selected_room(app, *server);
    }
  }
  separator(ctx);
  if (server) {
    const auto roomid = [&](std::size_t row) -> std::string_view {
      return server->rooms[row].roomid;
    };
    const auto address = server->address();
    const auto unread = [&](std::size_t row) {
      return app.arrivals.unread(address, server->rooms[row].roomid);
    };
    // The menu opens outside the list, whose rows have identifiers of their own.
    std::optional<std::size_t> right_clicked;
    const auto offer_menu = [&](std::size_t row) {
      if (last_item_right_clicked()) right_clicked = row;
    };
    selection_list(ctx, server->rooms.size(), roomid, app.selected_room_id, unread, offer_menu);
    if (right_clicked) {
      ctx.panel_state<RoomMenuTarget>().roomid = server->rooms[*right_clicked].roomid;
      open_menu(room_menu_id);
    }
    Menu menu(ctx, room_menu_id);
    if (menu && menu.command("Search in room…")) {
      open_search(ctx, ctx.panel_state<RoomMenuTarget>().roomid);
    }
  }
  end_side_panel(ctx);
}

}  // namespace vesper::ui::gui
