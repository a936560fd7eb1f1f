/*
 * Draws the floating windows, a function for each, with modals() calling them in a fixed order.
 * Each function here ties a FloatingWindow to a show flag in the app and returns early when the
 * window tests false. The form fields edit strings held in the app, so sign-up, login and auth
 * code work on the same domain, port and username. Buttons start jobs on the runtime's executor
 * with a channel to answer into, and the request status drawn below belongs to that same job. The
 * Info window also keeps the long server records in ctx.kept_texts, written once and then brought
 * up to date.
 */
#include "src/ui/gui/modals.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include "src/app/debug_form.hpp"
#include "src/ui/gui/account_jobs.hpp"
#include "src/ui/gui/activity_marks.hpp"
#include "src/ui/gui/chat_jobs.hpp"
#include "src/ui/gui/copy_menus.hpp"
#include "src/ui/gui/members.hpp"
#include "src/ui/gui/preferences_window.hpp"
#include "src/ui/gui/session_ending.hpp"
#include "src/ui/layout.hpp"

namespace vesper::ui::gui {
namespace {

// The address and user id the sign-in windows' fields describe, exactly as typed.
std::string auth_address(const app::VesperApp& app) {
  return app.auth_domain_text + ":" + app.auth_port_text;
}
// The domain alone goes into the user id: for ann on host with port 443 this gives "@ann:host",
// while auth_address gives "host:443".
std::string user_id(const app::VesperApp& app) {
  return "@" + app.username_text + ":" + app.auth_domain_text;
}

// No window here passes when_window_appears for more than one row, so the rows do not compete for
// the keyboard.
enum class Focus { keep, when_window_appears };

// A labelled field; the one a window's user types into first takes the keyboard when the window
// opens.
void field_row(Context& ctx, const char* name, std::string& text,
               FieldFilter filter = FieldFilter::none, Focus focus = Focus::keep) {
  field_label(ctx, name);
  same_line(ctx);
  // Must come before text_field, because it acts on the next item drawn.
  if (focus == Focus::when_window_appears) focus_next_when_window_appears(ctx);
  text_field(ctx, name, text, filter);
}

// Domain and port on one row, shared by the Signup and Login windows.
void address_row(app::VesperApp& app, Context& ctx) {
  field_label(ctx, "Domain: ");
  same_line(ctx);
  // Port's label is measured before the domain field is drawn, so that the field leaves room for
  // it. With 300 left after the first label and 50 for "Port: ", the domain field gets (300 - 50)
  // * 0.6 = 150 and the port the remainder. The lower bound of 1 keeps the width positive in a
  // very narrow window.
  const float port_label = text_width("Port: ");
  text_field(ctx, "Domain: ", app.auth_domain_text, FieldFilter::none,
             std::max(1.0f, (available_width() - port_label) * 0.6f));
  same_line(ctx);
  field_label(ctx, "Port: ");
  same_line(ctx);
  text_field(ctx, "Port: ", app.auth_port_text, FieldFilter::ascii_digits);
}

// A server's record as the Info window shows it, kept between frames: with a long history it runs
// to megabytes, too long to write out and lay out in every frame. Messages only ever join the end
// of the list (a refetch makes a new record with a new fetch number), so the kept text is brought
// up to date by writing only what changed: the members before the list, and the messages added.
const KeptText& server_record(Context& ctx, std::size_t listed, const types::CServer& server,
                              float wrap_width) {
  // By place in the list: the same id may be listed twice.
  KeptText& kept = ctx.kept_texts[std::to_string(listed) + " " + server.server_id];
  // Tells info_window that this record was drawn in this frame; it erases the entries left
  // unmarked.
  kept.visited = true;
  const std::size_t count = server.messages.size();
  // The kept text can be extended only if it comes from the same fetch and the last message
  // written still stands at its place. The size is compared before messages[kept.items - 1] is
  // read, which keeps that index in range; with no items written there is no id to compare.
  const bool same_list =
      !kept.text.empty() && kept.generation == server.fetch_sequence && kept.items <= count &&
      (kept.items == 0 || server.messages[kept.items - 1].id == kept.last_item_id);
  std::string head = app::server_form_head(server);
  if (!same_list) {
    // The assignment replaces the whole entry, layout and mark included, so visited is set again.
    // The text starts as head and tail with an empty list between them, and the block for added
    // messages below fills it.
    kept = KeptText{};
    kept.visited = true;
    kept.generation = server.fetch_sequence;
    kept.text = head;
    kept.text += app::server_form_tail;
    kept.head = std::move(head);
  } else if (head != kept.head) {
    // How many leading bytes the old and new heads share. If a head of 100 bytes in a text of 1000
    // becomes one of 104 that differs from byte 40 on, common is 40 and rest is 900, so the layout
    // learns that only the stretch between them changed.
    const auto common = static_cast<std::size_t>(
        std::mismatch(head.begin(), head.end(), kept.head.begin(), kept.head.end()).first -
        head.begin());
    // Taken before the replacement, while kept.head still has the length of the head inside
    // kept.text.
    const std::size_t rest = kept.text.size() - kept.head.size();
    kept.text.replace(0, kept.head.size(), head);
    kept.head = std::move(head);
    update_layout(kept.layout, kept.text, wrap_width, {common, rest});
  }
  if (kept.items < count) {
    // The tail is cut off, the new messages are written where it stood, and it is put back. With 3
    // items kept and 5 listed, messages 3 and 4 are written, each after a separator; only message
    // 0 goes without one.
    const std::size_t before = kept.text.size() - app::server_form_tail.size();
    kept.text.resize(before);
    app::DebugWriter writer(kept.text);
    for (std::size_t i = kept.items; i < count; ++i) {
      if (i > 0) kept.text += app::server_form_separator;
      writer.write(server.messages[i]);
    }
    kept.text += app::server_form_tail;
    kept.items = count;
    kept.last_item_id = server.messages.back().id;
    update_layout(kept.layout, kept.text, wrap_width, {before, app::server_form_tail.size()});
  }
  // Nothing changed, or another width: the layout sees which.
  update_layout(kept.layout, kept.text, wrap_width, {kept.text.size(), 0});
  return kept;
}

void info_window(app::VesperApp& app, Context& ctx) {
  // Kept only while the window is open.
  if (!app.show_info) ctx.kept_texts.clear();
  const FloatingWindow window(ctx, "Info", app.show_info);
  if (!window) return;
  begin_scroll_area(ctx, "info_content");
  // Each line copies as it reads.
  const auto line = [&](const std::string& text) {
    wrapped_label(ctx, text);
    offer_line_menu(ctx, text);
  };
  line("Saved username: " + app::debug_form(app.saved_username));
  // Shows only whether a token is saved. The line's copy menu gets the same masked string, so
  // copying does not reveal the token either.
  const std::string masked_token =
      app.saved_token ? "Some(" + std::string(app::token_placeholder) + ")" : "None";
  line("Saved token: " + masked_token);
  line("Saved auth address: " + app::debug_form(app.saved_auth_address));
  separator(ctx);
  if (app.active_servers) {
    std::size_t listed = 0;
    for (const auto& server : *app.active_servers) {
      heading(ctx, server.server_id);
      offer_line_menu(ctx, server.server_id);
      // The counter goes up for each listed server, so two entries with the same id get separate
      // records. The reference points into ctx.kept_texts, so entries are erased only after the
      // drawing is done.
      const KeptText& record = server_record(ctx, listed++, server, wrap_width_to_region_end());
      wrapped_label(ctx, record.text, record.layout);
      offer_line_menu(ctx, record.text);
    }
  }
  // Records of servers no longer listed go.
  for (auto entry = ctx.kept_texts.begin(); entry != ctx.kept_texts.end();) {
    // Reads the mark and clears it for the next frame in one step. If the list shrinks from three
    // servers to two, the third record was not marked and goes; without a server list they all go.
    if (std::exchange(entry->second.visited, false)) {
      ++entry;
    } else {
      entry = ctx.kept_texts.erase(entry);
    }
  }
  separator(ctx);
  line("Current user: " + app::debug_form(app.current_user));
  line_menu(ctx);
  end_scroll_area(ctx);
}

void signup_window(app::VesperApp& app, Context& ctx) {
  const FloatingWindow window(ctx, "Signup", app.show_signup);
  if (!window) return;
  address_row(app, ctx);
  field_row(ctx, "Username: ", app.username_text, FieldFilter::none, Focus::when_window_appears);
  field_row(ctx, "Email: ", app.email_text);
  if (button(ctx, "Create Account")) {
    // Answers go to login_flow_channel, which the login window's request uses too. The dialog
    // request is separate, so each window reports the state of its own job.
    create_account(app.runtime.executor, auth_address(app), user_id(app), app.email_text,
                   app.login_flow_channel.sender,
                   app.dialog_requests.create_account.share(app.runtime.wake));
  }
  request_status(app, ctx, app.dialog_requests.create_account);
}

void login_window(app::VesperApp& app, Context& ctx) {
  const FloatingWindow window(ctx, "Login", app.show_login);
  if (!window) return;
  address_row(app, ctx);
  field_row(ctx, "Username: ", app.username_text, FieldFilter::none, Focus::when_window_appears);
  if (button(ctx, "Send Login Code")) {
    send_login_code(app.runtime.executor, auth_address(app), user_id(app),
                    app.login_flow_channel.sender,
                    app.dialog_requests.send_login_code.share(app.runtime.wake));
  }
  request_status(app, ctx, app.dialog_requests.send_login_code);
}

void auth_code_window(app::VesperApp& app, Context& ctx) {
  const FloatingWindow window(ctx, "Auth Code", app.show_auth_code);
  if (!window) return;
  field_row(ctx, "Code: ", app.login_code_text, FieldFilter::ascii_digits,
            Focus::when_window_appears);
  if (button(ctx, "Login")) {
    // The address and user id come from fields that this window does not show, so they must still
    // hold what was typed when the code was requested.
    finish_login(app.runtime.executor, auth_address(app), user_id(app), app.login_code_text,
                 app.login_token_channel.sender,
                 app.dialog_requests.finish_login.share(app.runtime.wake));
  }
  request_status(app, ctx, app.dialog_requests.finish_login);
}

void add_server_window(app::VesperApp& app, Context& ctx) {
  const FloatingWindow window(ctx, "Add Server", app.show_add_server);
  if (!window) return;
  field_row(ctx, "Domain: ", app.add_server_domain, FieldFilter::none, Focus::when_window_appears);
  field_row(ctx, "Port: ", app.add_server_port, FieldFilter::ascii_digits);
  // The user is tested first, so the button is not drawn without one and the dereferences below
  // hold.
  if (app.current_user && button(ctx, "Add Server")) {
    add_server(app.runtime.executor, app.current_user->auth_address, app.current_user->username,
               app.current_user->token, app.add_server_domain, app.add_server_port,
               app.add_server_channel.sender,
               app.dialog_requests.add_server.share(app.runtime.wake));
  }
  if (app.current_user) request_status(app, ctx, app.dialog_requests.add_server);
}

void add_room_window(app::VesperApp& app, Context& ctx) {
  const FloatingWindow window(ctx, "Add Room", app.show_add_room);
  if (!window) return;
  field_row(ctx, "Name: ", app.add_room_name, FieldFilter::none, Focus::when_window_appears);
  checkbox(ctx, "Only admins can send", app.add_room_admin_only_send);
  checkbox(ctx, "Only admins can view", app.add_room_admin_only_view);
  // This button is drawn even without a server list; a click then does nothing.
  if (button(ctx, "Add Room") && app.active_servers) {
    for (const auto& server : *app.active_servers) {
      if (server.server_id != app.selected_server_id || !app.current_user) continue;
      // The job gets the server's record without its messages, since a long history is costly to
      // hand over and a new room has no need of it.
      create_room(app.runtime.executor, without_messages(server), app.current_user->token,
                  app.current_user->username, app.add_room_name, app.add_room_admin_only_send,
                  app.add_room_admin_only_view, app.add_room_channel.sender,
                  app.dialog_requests.add_room.share(app.runtime.wake));
    }
  }
  request_status(app, ctx, app.dialog_requests.add_room);
}

}  // namespace

// Call this in every frame, even with all windows closed: info_window drops its kept texts, and
// preferences_window its last outcome, when they find their flag off.
void modals(app::VesperApp& app, Context& ctx) {
  info_window(app, ctx);
  signup_window(app, ctx);
  login_window(app, ctx);
  auth_code_window(app, ctx);
  add_server_window(app, ctx);
  add_room_window(app, ctx);
  preferences_window(app, ctx);
  delete_account_window(app, ctx);
  members_window(app, ctx);
}

}  // namespace vesper::ui::gui
