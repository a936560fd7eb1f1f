#pragma once
// Ending the signed-in session from the top bar: signing out, deleting the account, and the
// question before deleting it, asked when the user chose to be asked.

#include "src/app/vesper_app.hpp"
#include "src/ui/context.hpp"

namespace vesper::ui::gui {

// "Logout": the job signs out at the server; the account is forgotten here at once.
void sign_out_now(app::VesperApp& app);

// "Delete Account": deletes at once, or opens the question when the preference asks for it.
void delete_account_clicked(app::VesperApp& app);

// The question, naming the account, with "Delete" and "Cancel"; drawn while it is open and someone
// is signed in.
void delete_account_window(app::VesperApp& app, Context& ctx);

}  // namespace vesper::ui::gui
