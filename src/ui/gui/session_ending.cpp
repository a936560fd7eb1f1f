/*
 * Both ways of ending a session go through one function, which starts the matching job and then
 * forgets the account without waiting for the result. Deleting can first pass through a question
 * window, whose open state is kept between frames in show_delete_account.
 */
#include "src/ui/gui/session_ending.hpp"

#include <string>
#include <utility>

#include "src/ui/gui/account_jobs.hpp"
#include "src/ui/layout.hpp"

namespace vesper::ui::gui {
namespace {

enum class Ending { sign_out, delete_account };

// The job learns the outcome; locally the account is gone in this very frame.
void end_session(app::VesperApp& app, Ending ending) {
  if (!app.current_user) return;
  // Copies, so that moving them into a job leaves current_user whole until forget_account, which
  // has to come last.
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

}  // namespace

void sign_out_now(app::VesperApp& app) {
  end_session(app, Ending::sign_out);
}

void delete_account_clicked(app::VesperApp& app) {
  if (app.preferences.ask_before_irreversible_actions) {
    app.show_delete_account = true;
  } else {
    end_session(app, Ending::delete_account);
  }
}

void delete_account_window(app::VesperApp& app, Context& ctx) {
  // The label below reads current_user unchecked, so the question is closed first when nobody is
  // signed in.
  if (!app.current_user) app.show_delete_account = false;
  const FloatingWindow window(ctx, "Delete Account", app.show_delete_account, WindowSize::question);
  if (!window) return;
  wrapped_label(ctx, "Delete " + app.current_user->username + " and all its data?");
  if (button(ctx, "Delete")) {
    app.show_delete_account = false;
    end_session(app, Ending::delete_account);
    // The account is forgotten by now, so nothing more of the question is drawn.
    return;
  }
  same_line(ctx);
  if (button(ctx, "Cancel")) app.show_delete_account = false;
}

}  // namespace vesper::ui::gui
