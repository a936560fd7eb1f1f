/*
 * Lays out the bar from both ends: the account and quit buttons from the left, then a row filled
 * from the right edge. Most clicks just set a flag on the app or the context for other code to act
 * on; signing out and deleting go to the session-ending functions.
 */
#include "src/ui/gui/top_panel.hpp"

#include <array>
#include <utility>

#include "src/ui/gui/activity_marks.hpp"
#include "src/ui/gui/session_ending.hpp"
#include "src/ui/layout.hpp"

namespace vesper::ui::gui {
namespace {

struct ThemeChoice {
  ThemePreference preference;
  const char* label;
};
constexpr std::array<ThemeChoice, 3> theme_choices{{
    {ThemePreference::light, "☀ Light"},
    {ThemePreference::dark, "🌙 Dark"},
    {ThemePreference::system, "💻 System"},
}};

// The row needs the group's whole width beforehand, since the choices inside it run left to right.
// With labels 60, 55 and 70 wide and a spacing of 8, that is 185 + 16 = 201.
void theme_selector(Context& ctx, RightToLeft& row) {
  float width = 0;
  for (const auto& choice : theme_choices)
    width += selectable_width(choice.label);
  // Three choices have two gaps; this factor has to follow the size of theme_choices.
  width += 2 * item_spacing();
  row.begin_group(width);
  bool first = true;
  for (const auto& choice : theme_choices) {
    if (!std::exchange(first, false)) same_line(ctx);
    if (selectable(ctx, choice.label, ctx.theme == choice.preference,
                   selectable_width(choice.label))) {
      ctx.theme = choice.preference;
    }
  }
}

}  // namespace

void top_panel(app::VesperApp& app, Context& ctx) {
  begin_top_panel(ctx, "top_panel");
  bool first = true;
  // Called before each button on the left; the first call only clears the flag, so the bar does
  // not start with a same_line.
  const auto next = [&] {
    if (!std::exchange(first, false)) same_line(ctx);
  };
  if (!app.current_user) {
    next();
    if (button(ctx, "Sign Up")) app.show_signup = true;
    next();
    if (button(ctx, "Login")) app.show_login = true;
  } else {
    next();
    const std::string sign_out = "Sign out " + start_of_name(app.current_user->username);
    if (button(ctx, "Logout", sign_out.c_str())) sign_out_now(app);
  }
  next();
  if (button(ctx, "Quit")) ctx.close_requested = true;
  {
    RightToLeft row(ctx);
    theme_selector(ctx, row);
    // Names who is signed in, beside what the window tells.
    const std::string about =
        app.current_user ? "Info: signed in as " + start_of_name(app.current_user->username)
                         : std::string("Info: nobody is signed in");
    if (row.button("ℹ", about.c_str())) app.show_info = true;
    // current_user is tested anew rather than taken from the branch above, because "Logout" may
    // have forgotten the account earlier in this frame.
    if (app.current_user && row.button("Delete Account")) delete_account_clicked(app);
    if (row.button("⚙", "Preferences")) app.show_preferences = true;
    sign_in_status(app, row);
  }
  end_top_panel(ctx);
}

}  // namespace vesper::ui::gui
