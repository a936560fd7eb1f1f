#include "src/ui/gui/servers.hpp"

#include <algorithm>

#include "src/ui/gui/chat_jobs.hpp"
#include "src/ui/layout.hpp"

namespace vesper::ui::gui {
namespace {

void leave_selected_server(app::VesperApp& app) {
  if (!app.active_servers || !app.current_user) return;
  const auto& servers = *app.active_servers;
  const auto server = std::find_if(servers.begin(), servers.end(), [&](const app::CServer& s) {
    return s.server_id == app.selected_server_id;
  });
  if (server == servers.end()) return;
  leave_server(app.runtime.executor, server->chat_client, server->server_id, server->domain,
               server->port, app.current_user->token, app.current_user->username,
               app.leave_server_channel.sender);
}

}  // namespace

void servers(app::VesperApp& app, Context& ctx) {
  begin_side_panel(ctx, "server_panel");
  panel_heading(ctx, "Servers");
  if (app.current_user) {
    same_line(ctx);
    if (button(ctx, "+")) app.show_add_server = true;
  }
  if (!app.selected_server_id.empty()) {
    same_line(ctx);
    if (button(ctx, "-")) leave_selected_server(app);
  }
  separator(ctx);
  if (app.active_servers) {
    const auto& listed = *app.active_servers;
    const auto server_id = [&](std::size_t row) -> std::string_view {
      return listed[row].server_id;
    };
    // Another server has other rooms.
    if (selection_list(ctx, listed.size(), server_id, app.selected_server_id)) {
      app.selected_room_id.clear();
    }
  }
  end_side_panel(ctx);
}

}  // namespace vesper::ui::gui
