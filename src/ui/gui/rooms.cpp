#include "src/ui/gui/rooms.hpp"

#include <optional>
#include <string>

#include "src/ui/gui/chat_jobs.hpp"
#include "src/ui/gui/search_window.hpp"
#include "src/ui/layout.hpp"

namespace vesper::ui::gui {
namespace {

// The last listed server with the id: with two of one id, the later one is shown.
const app::CServer* shown_server(const app::VesperApp& app, const std::string& server_id) {
  if (!app.active_servers) return nullptr;
  const app::CServer* found = nullptr;
  for (const auto& server : *app.active_servers) {
    if (server.server_id == server_id) found = &server;
  }
  return found;
}

void delete_room_of(app::VesperApp& app, const app::CServer& server, const std::string& roomid) {
  if (!app.current_user) return;
  delete_room(app.runtime.executor, without_messages(server), app.current_user->token,
              app.current_user->username, roomid, app.delete_room_channel.sender);
}

// Deletes at once, or asks first where the user chose to be asked.
void delete_clicked(app::VesperApp& app, const app::CServer& server) {
  if (!app.preferences.ask_before_irreversible_actions) {
    delete_room_of(app, server, app.selected_room_id);
    return;
  }
  app.delete_room_server_id = server.server_id;
  app.delete_room_id = app.selected_room_id;
  app.show_delete_room = true;
}

constexpr const char* room_menu_id = "room_menu";

// The room whose menu is open, taken when it opened.
struct RoomMenuTarget {
  std::string roomid;
};

}  // namespace

void rooms(app::VesperApp& app, Context& ctx) {
  begin_side_panel(ctx, "room_panel");
  const app::CServer* server = shown_server(app, app.selected_server_id);
  panel_heading(ctx, "Rooms");
  if (server && server->is_admin) {
    same_line(ctx);
    if (button(ctx, "+")) app.show_add_room = true;
    if (!app.selected_room_id.empty()) {
      same_line(ctx);
      const std::string remove = "Delete the room " + app.selected_room_id;
      if (button(ctx, "-", remove.c_str())) delete_clicked(app, *server);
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
    const auto mentioned = [&](std::size_t row) {
      return app.arrivals.mentioned(address, server->rooms[row].roomid);
    };
    selection_list(ctx, server->rooms.size(), roomid, app.selected_room_id, unread, offer_menu,
                   mentioned);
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

void delete_room_question(app::VesperApp& app, Context& ctx) {
  if (!app.current_user) app.show_delete_room = false;
  const FloatingWindow window(ctx, "Delete Room", app.show_delete_room, WindowSize::question);
  if (!window) return;
  wrapped_label(ctx, "Delete the room " + app.delete_room_id + " of " + app.delete_room_server_id +
                         " and all its messages?");
  if (button(ctx, "Delete")) {
    app.show_delete_room = false;
    // The server as it is listed now: one left meanwhile has no room to delete.
    const app::CServer* server = shown_server(app, app.delete_room_server_id);
    if (server && server->is_admin) delete_room_of(app, *server, app.delete_room_id);
    return;
  }
  same_line(ctx);
  if (button(ctx, "Cancel")) app.show_delete_room = false;
}

}  // namespace vesper::ui::gui
