#pragma once
// The Members window ("People and moderation"): who is on one server, the owner and the
// administrators first and marked, with a filter, refreshed when opened and every 30 seconds while
// open. Where the user's rights allow, each member's row offers Kick, Ban, Promote and Demote, and
// "Pardon…" takes a user id; each asks first and shows its outcome in the row.

#include "src/app/vesper_app.hpp"
#include "src/ui/context.hpp"

namespace vesper::ui::gui {

// Opens the window for the server (replacing the one it showed) and asks for its members.
void open_members(app::VesperApp& app, const app::CServer& server);

// Draws the window and its question, takes in what its jobs sent, and refreshes the list when due.
// Called every frame, open or not: a closed window forgets what it held.
void members_window(app::VesperApp& app, Context& ctx);

}  // namespace vesper::ui::gui
