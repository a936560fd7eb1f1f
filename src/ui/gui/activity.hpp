#pragma once
// The log's warnings and errors in the window, only while the user wants to see what is
// happening: each new one as a notice near the top right corner that fades after a few seconds,
// and the last few hundred in the "Activity" window, opened from the notice or from elsewhere by
// open_activity. The log lines themselves are not changed.

#include <string>

#include "shared/recent_log.hpp"
#include "src/app/vesper_app.hpp"
#include "src/ui/context.hpp"

namespace vesper::ui::gui {

// How long a notice stays, in seconds: whole, then fading out in a few steps.
inline constexpr double notice_held = 4.0;
inline constexpr double notice_fading = 1.0;
inline constexpr int notice_fade_steps = 5;

// How a notice `age` seconds old is drawn (opacity 0: it is gone), and in how many seconds that
// changes next.
struct NoticeLook {
  float opacity = 1;
  double next_change = 0;
};
NoticeLook notice_look(double age);

// Follows the log, then draws the notice and the "Activity" window. Call after the other panels
// and windows, so that the notice lies over them.
void activity(app::VesperApp& app, Context& ctx);

// Opens the "Activity" window (it shows while the user wants to see what is happening).
void open_activity(app::VesperApp& app);

// A line as the window lists it: "2026-12-31 15:04:05 error Error in login flow: ...".
std::string activity_row(const log::RecentLine& line);

}  // namespace vesper::ui::gui
