/*
 * Draws the panel of servers and starts the jobs that leave, drop or rejoin one; each job is
 * handed the sender of a channel for its outcome, so a click here does not itself change the list.
 * Rows come in two kinds: fetched servers, selected by selected_server_id, and addresses not
 * fetched, selected by selected_address. Choosing a row of one kind clears the selection of the
 * other and the selected room, and the heading's buttons act on whichever is set.
 */
#include "src/ui/gui/servers.hpp"

#include <algorithm>
#include <optional>
#include <string>

#include "src/app/jobs.hpp"
#include "src/types/server_address.hpp"
#include "src/ui/gui/activity_marks.hpp"
#include "src/ui/gui/chat_jobs.hpp"
#include "src/ui/gui/members.hpp"
#include "src/ui/layout.hpp"

namespace vesper::ui::gui {
namespace {

void leave_selected_server(app::VesperApp& app) {
  if (!app.active_servers || !app.current_user) return;
  const auto& servers = *app.active_servers;
  const auto server = std::find_if(servers.begin(), servers.end(), [&](const app::CServer& s) {
    return s.server_id == app.selected_server_id;
  });
  // The selected id may no longer be listed; then no job is started.
  if (server == servers.end()) return;
  leave_server(app.runtime.executor, server->chat_client, server->server_id, server->domain,
               server->port, app.current_user->token, app.current_user->username,
               app.leave_server_channel.sender);
}

// An address that could not be fetched has no server to leave: it only leaves the account's list.
void remove_selected_address(app::VesperApp& app) {
  // Without a usable address, or with nobody signed in, no job is started.
  const auto identity = types::ServerAddress::split(app.selected_address);
  if (!app.current_user || !identity) return;
  app::remove_server(app.runtime.executor, app.current_user->auth_address,
                     app.current_user->username, app.current_user->token, identity->domain,
                     identity->port, app.remove_server_channel.sender);
}

// The server a row's menu was opened on, kept while the menu is open.
struct ServerMenu {
  // Address and id together, since two servers may share an id. They are values, not a row number,
  // because the list can change while the menu stays open.
  types::ServerAddress address;
  std::string server_id;
};
constexpr const char* server_menu_id = "server_menu";

// Runs in each frame that lists servers, not just at the right click, because an open menu has to
// be drawn again every frame. A server that has gone from the list meanwhile matches nothing, and
// the command then does nothing.
void server_menu(app::VesperApp& app, Context& ctx) {
  Menu menu(ctx, server_menu_id);
  if (!menu || !app.active_servers) return;
  const auto& chosen = ctx.panel_state<ServerMenu>();
  if (!menu.command("Members")) return;
  for (const auto& server : *app.active_servers) {
    if (server.is_at(chosen.address) && server.server_id == chosen.server_id) {
      open_members(app, server);
      return;
    }
  }
}

// False also for an address that cannot be split or is not tracked, so "Join" is offered just
// where the connection is known to be in the not_joined state.
bool selected_address_not_joined(const app::VesperApp& app) {
  const auto identity = types::ServerAddress::split(app.selected_address);
  if (!identity) return false;
  const auto tracked = app.server_connections.find(*identity);
  return tracked != app.server_connections.end() &&
         tracked->second.state == app::ServerConnection::State::not_joined;
}

}  // namespace

void servers(app::VesperApp& app, Context& ctx) {
  const auto unfetched = app::unfetched_addresses(app);
  // An address that has left the unfetched list can no longer stay selected. This comes before the
  // buttons below, which act on the selection.
  if (std::find(unfetched.begin(), unfetched.end(), app.selected_address) == unfetched.end()) {
    app.selected_address.clear();
  }
  // No early return from here to end_side_panel, which has to close what this begins.
  begin_side_panel(ctx, "server_panel");
  panel_heading(ctx, "Servers");
  if (app.current_user) {
    same_line(ctx);
    if (button(ctx, "+")) app.show_add_server = true;
  }
  if (!app.selected_server_id.empty()) {
    same_line(ctx);
    const std::string leave = "Leave the server " + app.selected_server_id;
    if (button(ctx, "-", leave.c_str())) leave_selected_server(app);
  } else if (!app.selected_address.empty()) {
    same_line(ctx);
    if (button(ctx, "-", "Remove from the account")) remove_selected_address(app);
    // Joining uses the saved token and name, not current_user; both are optional and are
    // dereferenced below, hence the checks.
    if (selected_address_not_joined(app) && app.saved_token && app.saved_username) {
      same_line(ctx);
      if (button(ctx, "Join", "Join this server again")) {
        app::join_server(app.runtime.executor, app.selected_address, *app.saved_token,
                         *app.saved_username, app.join_server_channel.sender);
      }
    }
  }
  separator(ctx);
  if (app.active_servers) {
    const auto& listed = *app.active_servers;
    const auto server_id = [&](std::size_t row) -> std::string_view {
      return listed[row].server_id;
    };
    const auto unread = [&](std::size_t row) { return app.arrivals.unread(listed[row]); };
    std::optional<std::size_t> right_clicked;
    const auto status = [&](std::size_t row) {
      // Asked before the row's status is drawn: it concerns the last item, which must still be the
      // row itself.
      if (last_item_right_clicked()) right_clicked = row;
      server_row_status(app, ctx, listed[row]);
    };
    // Another server has other rooms.
    if (selection_list(ctx, listed.size(), server_id, app.selected_server_id, unread, status)) {
      app.selected_room_id.clear();
      app.selected_address.clear();
    }
    // The menu belongs to the panel, not to the row, so it is opened out here.
    if (right_clicked && app.preferences.people_and_moderation) {
      // The target is stored before the menu opens, so server_menu reads this row and not the one
      // of an earlier click.
      ctx.panel_state<ServerMenu>() = {listed[*right_clicked].address(),
                                       listed[*right_clicked].server_id};
      open_menu(server_menu_id);
    }
    server_menu(app, ctx);
  }
  // Joined, but not reached: listed greyed under the address, so it can still be removed.
  for (const auto& address : unfetched) {
    const bool selected = address == app.selected_address;
    const bool clicked = selectable(ctx, address, selected, 0, true);
    address_row_status(app, ctx, address);
    if (!clicked) continue;
    // A second click on the selected address deselects it. The server and room selections are
    // cleared in both cases.
    app.selected_address = selected ? std::string() : address;
    app.selected_server_id.clear();
    app.selected_room_id.clear();
  }
  end_side_panel(ctx);
}

}  // namespace vesper::ui::gui
