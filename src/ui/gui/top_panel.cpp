#include "src/ui/gui/top_panel.hpp"

#include <array>
#include <utility>

#include "src/ui/gui/account_jobs.hpp"
#include "src/ui/gui/activity_marks.hpp"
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

enum class Ending { sign_out, delete_account };

// The job learns the outcome; locally the account is gone in this very frame.
void end_session(app::VesperApp& app, Ending ending) {
  if (!app.current_user) return;
  auto auth_address = app.current_user->auth_address;
  auto username = app.current_user->username;
  auto token = app.current_user->token;
  if (ending == Ending::sign_out) {
    sign_out(app.runtime.executor, std::move(auth_address), std::move(username), std::move(token));
  } else {
    delete_account(app.runtime.executor, std::move(auth_address), std::move(username),
                   std::move(token));
  }
  app.forget_account();
}

void theme_selector(Context& ctx, RightToLeft& row) {
  float width = 0;
  for (const auto& choice : theme_choices)
    width += selectable_width(choice.label);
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
    if (button(ctx, "Logout")) end_session(app, Ending::sign_out);
  }
  next();
  if (button(ctx, "Quit")) ctx.close_requested = true;
  {
    RightToLeft row(ctx);
    theme_selector(ctx, row);
    if (row.button("ℹ")) app.show_info = true;
    if (app.current_user && row.button("Delete Account")) end_session(app, Ending::delete_account);
    sign_in_status(app, row);
  }
  end_top_panel(ctx);
}

}  // namespace vesper::ui::gui
