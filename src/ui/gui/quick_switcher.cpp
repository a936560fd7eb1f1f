/*
 * Handles the keyboard shortcuts for moving between rooms and draws the "Go to" window. Every
 * frame quick_switcher reads the chords, then switcher_window draws the field, asks destinations()
 * for the matches anew and passes a chosen one to go_to. Only the open flag, the query and the
 * highlighted index last between frames; the results do not, so the index is fitted to the list
 * each time. Both ways of moving end in the app's selected ids.
 */
#include "src/ui/gui/quick_switcher.hpp"

#include <algorithm>
#include <optional>

#include "src/ui/layout.hpp"

namespace vesper::ui::gui {
namespace {

constexpr const char* window_title = "Go to";
constexpr const char* field_name = "Room or server: ";

struct SwitcherState {
  bool open = false;
  std::string query;
  std::size_t highlighted = 0;
};

char folded(char c) {
  // Only ASCII letters are folded. The bytes of other UTF-8 characters pass unchanged, so É and é
  // do not match.
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool holds(std::string_view name, std::string_view query) {
  // An empty query is found at the start of any name that is not itself empty, so a freshly opened
  // window lists everything with a name.
  return std::search(name.begin(), name.end(), query.begin(), query.end(),
                     [](char a, char b) { return folded(a) == folded(b); }) != name.end();
}

std::string shown(const Destination& destination) {
  if (!destination.room) return destination.server_id;
  return destination.roomid + " — " + destination.server_id;
}

void go_to(app::VesperApp& app, const Destination& destination) {
  // Another server has other rooms; the selected server, gone to again, keeps its room.
  if (destination.server_id != app.selected_server_id || destination.room) {
    // A server's destination has an empty roomid, so going to another server leaves no room
    // selected. This test needs the old selected_server_id, which is why that is assigned
    // afterwards.
    app.selected_room_id = destination.roomid;
  }
  app.selected_server_id = destination.server_id;
  app.selected_address.clear();
}

// The last listed server with the selected id, whose rooms the room list shows.
const app::CServer* current_server(const app::VesperApp& app) {
  if (!app.active_servers) return nullptr;
  // The loop does not stop at a match, which is how the last one wins. The pointer is into
  // app.active_servers and holds only until that list changes.
  const app::CServer* found = nullptr;
  for (const auto& server : *app.active_servers) {
    if (server.server_id == app.selected_server_id) found = &server;
  }
  return found;
}

// The room above (step -1) or below (+1) the selected one; from none, the last or the first.
void step_room(app::VesperApp& app, int step) {
  const app::CServer* server = current_server(app);
  if (!server || server->rooms.empty()) return;
  const auto& rooms = server->rooms;
  const auto selected = std::find_if(rooms.begin(), rooms.end(), [&](const chat::Room& room) {
    return room.roomid == app.selected_room_id;
  });
  // Signed, so that a step up from room 0 gives -1, which the clamp turns back into 0. With three
  // rooms, a step down from 2 gives 3 and stays at 2: the ends do not wrap around. The early
  // return for an empty list keeps the upper bound from falling below the lower.
  std::ptrdiff_t at = 0;
  if (selected == rooms.end()) {
    at = step > 0 ? 0 : static_cast<std::ptrdiff_t>(rooms.size()) - 1;
  } else {
    at = std::clamp<std::ptrdiff_t>(selected - rooms.begin() + step, 0,
                                    static_cast<std::ptrdiff_t>(rooms.size()) - 1);
  }
  app.selected_room_id = rooms[static_cast<std::size_t>(at)].roomid;
}

void switcher_window(app::VesperApp& app, Context& ctx, SwitcherState& state) {
  const FloatingWindow window(ctx, window_title, state.open, WindowSize::dialog,
                              EscapeCloses::always);
  if (!window) return;
  focus_next_when_window_appears(ctx);
  field_label(ctx, field_name);
  same_line(ctx);
  if (text_field(ctx, field_name, state.query)) state.highlighted = 0;
  // Asked right after the text field, before another item is drawn, since it concerns that field.
  const bool entered = field_entered();
  const auto found = destinations(app, state.query);
  if (found.empty()) {
    label(ctx, "Nothing here is called that.");
    return;
  }
  if (chord_pressed({.key = Key::down, .repeats = true})) ++state.highlighted;
  if (chord_pressed({.key = Key::up, .repeats = true}) && state.highlighted > 0) {
    --state.highlighted;
  }
  // Covers both a step past the end and a list that has become shorter: with 4 results, down from
  // 3 gives 4 and comes back to 3. The return for an empty list above is needed, as size() - 1
  // would wrap around.
  state.highlighted = std::min(state.highlighted, found.size() - 1);
  separator(ctx);
  std::optional<std::size_t> chosen;
  if (entered) chosen = state.highlighted;
  begin_scroll_area(ctx, "destinations");
  for (std::size_t at = 0; at < found.size(); ++at) {
    // A click overrides a choice made by Enter in the same frame. It is acted on after the loop,
    // so the scroll area is closed first.
    if (selectable(ctx, shown(found[at]), at == state.highlighted)) chosen = at;
  }
  end_scroll_area(ctx);
  if (!chosen) return;
  go_to(app, found[*chosen]);
  state.open = false;
}

}  // namespace

std::vector<Destination> destinations(const app::VesperApp& app, std::string_view query) {
  std::vector<Destination> found;
  if (!app.active_servers) return found;
  const auto add = [&](Destination destination) {
    // A server listed twice, or a room repeated in it, is offered once; the first place counts.
    if (std::find(found.begin(), found.end(), destination) == found.end()) {
      found.push_back(std::move(destination));
    }
  };
  for (const auto& server : *app.active_servers) {
    if (holds(server.server_id, query)) add({server.server_id, false, {}});
    for (const auto& room : server.rooms) {
      // A match on the server's name brings in all its rooms, while a match on a room alone brings
      // the room without its server's own entry.
      if (holds(room.roomid, query) || holds(server.server_id, query)) {
        add({server.server_id, true, room.roomid});
      }
    }
  }
  return found;
}

void quick_switcher(app::VesperApp& app, Context& ctx) {
  auto& state = ctx.panel_state<SwitcherState>();
  if (chord_pressed({.key = Key::k, .ctrl = true})) {
    // Pressing Ctrl+K while the window is open keeps the query and the highlight.
    if (!state.open) {
      state.query.clear();
      state.highlighted = 0;
    }
    state.open = true;
  }
  if (chord_pressed({.key = Key::up, .alt = true, .repeats = true})) step_room(app, -1);
  if (chord_pressed({.key = Key::down, .alt = true, .repeats = true})) step_room(app, +1);
  switcher_window(app, ctx, state);
}

}  // namespace vesper::ui::gui
