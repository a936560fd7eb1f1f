/*
 * Turns connection, sign-in and request state held by the application into short texts and marks
 * beside items already drawn. The drawing functions read that state anew on each call and keep
 * nothing between frames. They act on the item drawn last, so each has to follow its row or button
 * directly. The text builders take the current time as a parameter and do not look at the user's
 * preference; the drawing functions check it before anything else.
 */
#include "src/ui/gui/activity_marks.hpp"

#include <array>

#include "src/types/server_address.hpp"
#include "src/ui/gui/clock_text.hpp"
#include "src/ui/layout.hpp"
#include "src/ui/layout_status.hpp"

namespace vesper::ui::gui {
namespace {

using State = app::ServerConnection::State;

struct StateSign {
  State state;
  std::string_view name;
  StatusTone tone;
};
// The first entry doubles as the fallback of sign_of, so reordering the table changes what a state
// without an entry shows.
constexpr std::array<StateSign, 5> state_signs{{
    {State::connecting, "connecting", StatusTone::waiting},
    {State::connected, "connected", StatusTone::good},
    {State::reconnecting, "reconnecting", StatusTone::waiting},
    {State::unreachable, "unreachable", StatusTone::trouble},
    {State::not_joined, "not joined", StatusTone::idle},
}};

const StateSign& sign_of(State state) {
  for (const auto& sign : state_signs) {
    if (sign.state == state) return sign;
  }
  return state_signs.front();
}

constexpr std::string_view signing_in = "Signing in…";

bool showing(const app::VesperApp& app) {
  return app.preferences.show_what_is_happening;
}

// Null when no connection is tracked for the address; the row then stays unmarked. Otherwise the
// pointer leads into the application's own entry, so use it at once and do not keep it.
const app::ServerConnection* connection_at(const app::VesperApp& app,
                                           const types::ServerAddress& address) {
  const auto tracked = app.server_connections.find(address);
  return tracked == app.server_connections.end() ? nullptr : &tracked->second;
}

void row_status(Context& ctx, std::string_view name, std::string_view address,
                const app::ServerConnection& connection) {
  hover_text_for_last_item(
      ctx, describe_connection(name, address, connection, std::chrono::system_clock::now()));
  const StateSign& sign = sign_of(connection.state);
  mark_last_item(ctx, sign.tone, sign.name);
}

}  // namespace

std::string_view state_name(State state) {
  return sign_of(state).name;
}

std::string describe_connection(std::string_view name, std::string_view address,
                                const app::ServerConnection& connection,
                                std::chrono::system_clock::time_point now) {
  std::string text;
  if (name != address) {
    text.append(name);
    text += '\n';
  }
  text.append(address).append(": ").append(state_name(connection.state));
  const bool settled =
      connection.state == State::connected || connection.state == State::connecting;
  if (!settled && !connection.reason.empty()) text.append(" (").append(connection.reason) += ')';
  if (!settled && connection.next_attempt > now) {
    text.append("; next attempt at ").append(clock_text(connection.next_attempt)) += " UTC";
  }
  return text;
}

std::string sign_in_status_text(const app::AutomaticSignIn& attempt,
                                std::chrono::steady_clock::time_point steady_now,
                                std::chrono::system_clock::time_point now) {
  if (!attempt.retrying) return {};
  std::string text(signing_in);
  // While an attempt runs its own time has passed; the pause before the next is what to tell.
  if (!attempt.running() && attempt.next_attempt > steady_now) {
    // The attempt is scheduled on the steady clock, which has no time of day, so the remaining
    // wait is added to the wall clock: 90 seconds left at 15:03:35 gives 15:05:05.
    const auto at = now + std::chrono::duration_cast<std::chrono::system_clock::duration>(
                              attempt.next_attempt - steady_now);
    text.append(" next attempt at ").append(clock_text(at)) += " UTC";
  }
  return text;
}

void server_row_status(const app::VesperApp& app, Context& ctx, const app::CServer& server) {
  if (!showing(app)) return;
  const auto address = server.address();
  const auto* connection = connection_at(app, address);
  if (!connection) return;
  row_status(ctx, server.server_id, address.text(), *connection);
}

void address_row_status(const app::VesperApp& app, Context& ctx, const std::string& address) {
  if (!showing(app)) return;
  const auto identity = types::ServerAddress::split(address);
  // Text that does not split into an address has no connection to look up and gets no mark.
  const auto* connection = identity ? connection_at(app, *identity) : nullptr;
  if (!connection) return;
  // Passing the address as the name too makes describe_connection drop its first line.
  row_status(ctx, address, address, *connection);
}

void sign_in_status(const app::VesperApp& app, RightToLeft& row) {
  if (!showing(app) || app.current_user) return;
  const std::string text = sign_in_status_text(
      app.automatic_sign_in, std::chrono::steady_clock::now(), std::chrono::system_clock::now());
  // The full text is tried first; if the gap is too narrow, the short form without the time is
  // tried, and failing that nothing is drawn.
  if (text.empty() || row.label_in_gap(text)) return;
  row.label_in_gap(signing_in);
}

void request_status(const app::VesperApp& app, Context& ctx, const app::InFlight& requests) {
  if (!showing(app) || !requests.running()) return;
  same_line(ctx);
  field_label(ctx, "…");
}

}  // namespace vesper::ui::gui
