#pragma once
// The keyboard's ways between rooms, always on: Ctrl+K opens "Go to", where part of a room's or a
// server's name finds it (arrows choose, Enter goes there); Alt+Up and Alt+Down select the room
// above or below the selected one in the room list.

#include <string>
#include <string_view>
#include <vector>

#include "src/app/vesper_app.hpp"
#include "src/ui/context.hpp"

namespace vesper::ui::gui {

// One place "Go to" offers: a server, or one of its rooms.
struct Destination {
  std::string server_id;
  bool room = false;
  std::string roomid;  // of the room
  bool operator==(const Destination&) const = default;
};

// The servers and rooms whose name holds `query` (letters of any case), each once, every server
// followed by its rooms, in list order.
std::vector<Destination> destinations(const app::VesperApp& app, std::string_view query);

// The shortcuts, then the "Go to" window while it is open. Call after the panels.
void quick_switcher(app::VesperApp& app, Context& ctx);

}  // namespace vesper::ui::gui
