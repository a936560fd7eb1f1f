#pragma once
// Signs of what is under way, drawn only while the user wants to see what is happening: each
// server row's connection state (a coloured mark, and the state and its reason on hover), the top
// bar's word on an automatic sign-in that is trying again, and "…" beside a dialog's button while
// its request is in flight.

#include <chrono>
#include <string>
#include <string_view>

#include "src/app/vesper_app.hpp"
#include "src/ui/context.hpp"
#include "src/ui/layout.hpp"

namespace vesper::ui::gui {

// "connecting", "connected", "reconnecting", "unreachable", "not joined".
std::string_view state_name(app::ServerConnection::State state);

// The hover text of a server's row: its full name (left out when it is the address itself), then
// the address, the state, the reason it is not connected and the next attempt's time (when one is
// due after `now`).
std::string describe_connection(std::string_view name, std::string_view address,
                                const app::ServerConnection& connection,
                                std::chrono::system_clock::time_point now);

// The top bar's text while an automatic sign-in is trying again; empty when there is none.
std::string sign_in_status_text(const app::AutomaticSignIn& attempt,
                                std::chrono::steady_clock::time_point steady_now,
                                std::chrono::system_clock::time_point now);

// After a row of the server list (a fetched server's, or an unfetched address's) has been drawn.
void server_row_status(const app::VesperApp& app, Context& ctx, const app::CServer& server);
void address_row_status(const app::VesperApp& app, Context& ctx, const std::string& address);

// In the top bar, after the last item of its right-to-left row: between the two rows, shortened
// or left out where the window is too narrow for it.
void sign_in_status(const app::VesperApp& app, RightToLeft& row);

// Right after the button that starts the dialog's requests.
void request_status(const app::VesperApp& app, Context& ctx, const app::InFlight& requests);

}  // namespace vesper::ui::gui
