#pragma once
// "Search in room…": a floating window that finds the text typed among the held messages of one
// room as it is typed, newest first, and shows the one clicked in the message view. It sends
// nothing to any server.

#include <string_view>

#include "src/app/vesper_app.hpp"
#include "src/ui/context.hpp"

namespace vesper::ui::gui {

// Opens the window on the room (or turns it to that room), as the message view lists it: from
// every server that has it.
void open_search(Context& ctx, std::string_view roomid);

// Opens it on the selected room when Ctrl+F is pressed.
void search_shortcut(const app::VesperApp& app, Context& ctx);

// Draws it while open.
void search_window(app::VesperApp& app, Context& ctx);

}  // namespace vesper::ui::gui
