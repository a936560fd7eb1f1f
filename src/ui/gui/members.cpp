/*
 * Runs the Members window frame by frame around app.members, the state its functions share.
 * members_window first takes in what the jobs sent through the two channels, then checks that the
 * server and the account are still there, refreshes when due, and draws. A row's button or the
 * pardon field only sets view.question; question_window has it confirmed, and act records a
 * started outcome and sends the request. The answer arrives in a later frame, settles that outcome
 * and, on success, makes the list due again.
 */
#include "src/ui/gui/members.hpp"

#include <algorithm>
#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "src/app/jobs.hpp"
#include "src/ui/gui/chat_jobs.hpp"
#include "src/ui/gui/job_log.hpp"
#include "src/ui/gui/member_jobs.hpp"
#include "src/ui/gui/member_rows.hpp"
#include "src/ui/layout.hpp"

namespace vesper::ui::gui {
namespace {

using app::Moderation;
using Clock = std::chrono::steady_clock;

constexpr auto refresh_interval = std::chrono::seconds(30);
constexpr std::string_view pardon_button = "Pardon…";

bool showing_failures(const app::VesperApp& app) {
  return app.preferences.show_what_is_happening;
}

// The listed server the window shows, or null once it is no longer listed.
const app::CServer* shown_server(const app::VesperApp& app) {
  if (!app.active_servers) return nullptr;
  for (const auto& server : *app.active_servers) {
    if (server.is_at(app.members.address) && server.server_id == app.members.server_id) {
      return &server;
    }
  }
  return nullptr;
}

// Reads app.current_user unchecked, so callers must test it first, as both do. The job holds what
// share returns until it ends, and members_window starts no timed refresh while view.refreshing is
// running.
void refresh(app::VesperApp& app, const app::CServer& server) {
  auto& view = app.members;
  // Counted from the request, not from its answer, so a failed one is also tried again while the
  // window stays open.
  view.next_refresh = Clock::now() + refresh_interval;
  list_members(app.runtime.executor, without_messages(server), app.current_user->token,
               app.current_user->username, app.members_channel.sender,
               view.refreshing.share(app.runtime.wake));
  // The window may sleep until then: the frame that refreshes must come all the same.
  app::wake_after(app.runtime.executor, refresh_interval, app.runtime.wake);
}

// A job can finish after its user has signed out, so results are matched by the username they
// carry; one for another account is dropped before it is logged or shown.
bool is_mine(const app::VesperApp& app, const std::string& username) {
  return app.current_user && app.current_user->username == username;
}

void take_member_lists(app::VesperApp& app) {
  auto& view = app.members;
  for (;;) {
    auto received = app.members_channel.receiver.try_receive();
    if (std::holds_alternative<app::Empty>(received)) return;
    auto* result = std::get_if<app::MembersResult>(&received);
    if (!result || !is_mine(app, result->username)) continue;
    if (!result->list)
      gui_log()->error("Error listing members: {}", to_string(result->list.error()));
    // Comes after the logging, so a failure is logged even when the window has closed or moved to
    // another address.
    if (!view.open || !(result->address == view.address)) continue;
    if (!result->list) {
      view.list_failure = result->list.error();
      continue;
    }
    view.list_failure.reset();
    // The order and the search texts refer to members by their place in the list, so all three are
    // replaced together. These two are built before the move below, which takes the members out of
    // the result.
    view.order = member_order(result->list->members);
    view.search_texts.clear();
    for (const auto& member : result->list->members)
      view.search_texts.push_back(search_text(member));
    view.listed = std::move(*result->list);
  }
}

void take_moderation_outcomes(app::VesperApp& app) {
  auto& view = app.members;
  for (;;) {
    auto received = app.moderation_channel.receiver.try_receive();
    if (std::holds_alternative<app::Empty>(received)) return;
    auto* result = std::get_if<app::ModerationResult>(&received);
    if (!result || !is_mine(app, result->username)) continue;
    if (!result->outcome) {
      gui_log()->error("{}",
                       failure_log_line(result->action, result->userid, result->outcome.error()));
    }
    if (!view.open || !(result->address == view.address)) continue;
    app::ModerationOutcome* outcome = nullptr;
    // Pardons have their own slot, which holds one outcome at a time: an answer for a user id
    // pardoned earlier no longer matches it and changes nothing on screen.
    if (result->action == Moderation::pardon) {
      if (view.pardon_outcome && view.pardon_outcome->member.userid == result->userid) {
        outcome = &*view.pardon_outcome;
      }
    } else if (const auto found = view.outcomes.find(result->userid);
               found != view.outcomes.end()) {
      outcome = &found->second;
    }
    // After a kick and then a ban of the same member the entry holds the ban, so a late answer to
    // the kick must not settle it.
    if (!outcome || outcome->action != result->action) continue;
    outcome->answered = true;
    if (!result->outcome) {
      outcome->failure = result->outcome.error();
    } else {
      // The list shows what changed: marks move, a kicked member leaves it.
      view.next_refresh = Clock::now();
    }
  }
}

void act(app::VesperApp& app, const app::ModerationQuestion& question) {
  const auto* server = shown_server(app);
  if (!server || !app.current_user) return;
  auto& view = app.members;
  // Recorded before the request goes out, unanswered and without a failure, so that the row can
  // say "Kicking…" and the answer finds an entry to settle. It carries the member, whose row must
  // still be drawn after they leave the list.
  const app::ModerationOutcome started{question.action, false, std::nullopt, question.member};
  if (question.action == Moderation::pardon) {
    view.pardon_outcome = started;
  } else {
    view.outcomes.insert_or_assign(question.member.userid, started);
  }
  moderate(app.runtime.executor, without_messages(*server), app.current_user->token,
           app.current_user->username, question.action, question.member.userid,
           app.moderation_channel.sender);
}

// One member: the role, the user id and the name, each a label of its own so that no name can
// pass for a mark or another member's id; the last outcome, and the actions offered at the right.
// One no longer listed (kicked, banned) shows no role: it holds none there now.
void member_row(app::VesperApp& app, Context& ctx, const chat::User& member,
                const MemberActions& actions, bool listed) {
  auto& view = app.members;
  const Point top = cursor_position();
  const float width = available_width();
  const float spacing = item_spacing();
  std::vector<Moderation> offered;
  if (actions.promote) offered.push_back(Moderation::promote);
  if (actions.demote) offered.push_back(Moderation::demote);
  if (actions.kick) offered.push_back(Moderation::kick);
  if (actions.ban) offered.push_back(Moderation::ban);
  // Counts one spacing per button, just as the last loop advances, so the first button can be
  // placed by subtracting this sum from the row's right edge.
  float buttons = 0;
  for (const auto action : offered)
    buttons += button_width(action_label(action)) + spacing;
  const auto outcome = view.outcomes.find(member.userid);
  const std::string said = outcome == view.outcomes.end()
                               ? std::string()
                               : outcome_text(outcome->second, showing_failures(app));

  // Reserved in rows without a role too, so that the user ids line up.
  const float role_width = text_width("owner") + spacing;
  float x = top.x;
  const auto place = [&](float at) { set_cursor_position({at, top.y}); };
  if (listed && (member.owner || member.admin)) {
    place(x);
    field_label(ctx, member.owner ? "owner" : "admin");
  }
  x += role_width;
  const float said_width = said.empty() ? 0 : text_width(said) + spacing;
  // With a width of 400, 50 for the role, 120 for buttons and 60 for the outcome, room is 170; the
  // id may then take 0.6 of it, 102, when a name follows. A row too narrow gives 0, not a negative
  // width.
  const float room = std::max(0.0f, width - role_width - buttons - said_width);
  const std::string userid = one_line(member.userid);
  const std::string name = one_line(member.name);
  // A name that only repeats the user id's own is left out.
  const bool own_name = member.userid.size() > 1 &&
                        member.userid.substr(1).starts_with(member.name) &&
                        member.userid.substr(1 + member.name.size()).starts_with(":");
  // For "@bob:localhost" with the name "bob" the test above holds, since "bob" and then ":" follow
  // the first character; the id then gets the whole room.
  const float id_room = own_name ? room : room * 0.6f;
  place(x);
  const std::string shown_id = cut_to_width(userid, std::max(0.0f, id_room - spacing));
  field_label(ctx, shown_id);
  x += text_width(shown_id) + spacing;
  if (!own_name && !name.empty()) {
    place(x);
    const std::string shown_name =
        cut_to_width(name, std::max(0.0f, top.x + role_width + room - x - spacing));
    field_label(ctx, shown_name);
  }
  if (!said.empty()) {
    place(top.x + width - buttons - said_width);
    field_label(ctx, said);
  }
  float at = top.x + width - buttons;
  for (const auto action : offered) {
    place(at);
    const std::string_view label = action_label(action);
    // Labels repeat from row to row: the user id tells them apart.
    const std::string hover = std::string(label) + " " + userid;
    if (button(ctx, label, hover.c_str())) view.question = app::ModerationQuestion{action, member};
    at += button_width(label) + spacing;
  }
}

void pardon_row(app::VesperApp& app, Context& ctx) {
  auto& view = app.members;
  field_label(ctx, "User id: ");
  same_line(ctx);
  // This local hides the button function, hence the qualified ui::button below.
  const float button = button_width("Pardon") + item_spacing();
  text_field(ctx, "User id: ", view.pardon_userid, FieldFilter::none,
             std::max(1.0f, available_width() - button));
  same_line(ctx);
  if (ui::button(ctx, "Pardon") && !view.pardon_userid.empty()) {
    // The user id is all that was typed, and all that the question and the request read from the
    // member, so the other fields stay blank.
    view.question = app::ModerationQuestion{
        Moderation::pardon,
        chat::User{
            .id = 0, .userid = view.pardon_userid, .name = {}, .owner = false, .admin = false}};
  }
  if (view.pardon_outcome) {
    const std::string said = outcome_text(*view.pardon_outcome, showing_failures(app));
    if (!said.empty()) label(ctx, one_line(view.pardon_outcome->member.userid) + ": " + said);
  }
}

void member_list(app::VesperApp& app, Context& ctx) {
  auto& view = app.members;
  const std::string self = app.current_user ? app.current_user->username : std::string();
  const std::string filter = folded(view.filter);
  struct Row {
    const chat::User* member;
    MemberActions actions;
    bool listed = true;
  };
  // The rows point into view.listed and view.outcomes, which must not change until the list is
  // drawn; a click in a row sets view.question alone.
  std::vector<Row> rows;
  if (view.listed) {
    for (const std::size_t at : view.order) {
      if (!filter.empty() && view.search_texts[at].find(filter) == std::string::npos) continue;
      const auto& member = view.listed->members[at];
      rows.push_back({&member, actions_on(member, *view.listed, self)});
    }
  }
  // Those acted on who are no longer listed (kicked, banned) stay, with what became of them.
  for (const auto& [userid, outcome] : view.outcomes) {
    // Looks in the whole list, not in the rows built so far: a listed member hidden by the filter
    // must not come back as one who has left.
    const bool listed =
        view.listed && std::any_of(view.listed->members.begin(), view.listed->members.end(),
                                   [&](const chat::User& u) { return u.userid == userid; });
    const bool matches =
        filter.empty() || search_text(outcome.member).find(filter) != std::string::npos;
    if (!listed && matches) rows.push_back({&outcome.member, {}, false});
  }
  begin_scroll_area(ctx, "member_list");
  const float row_height = frame_height() + row_spacing();
  // All rows share one height, so row i starts at i times that height: at 24 each, row 10 starts
  // at 240.
  tall_list(
      rows.size(), row_height * static_cast<float>(rows.size()),
      [&](std::size_t i) { return row_height * static_cast<float>(i); },
      [&](std::size_t i) {
        const ItemScope row(i);
        member_row(app, ctx, *rows[i].member, rows[i].actions, rows[i].listed);
      });
  end_scroll_area(ctx);
}

void question_window(app::VesperApp& app, Context& ctx) {
  auto& view = app.members;
  if (!view.question) return;
  bool open = true;
  const std::string title(action_label(view.question->action));
  const FloatingWindow window(ctx, title.c_str(), open, WindowSize::question);
  if (!open) {
    view.question.reset();
    return;
  }
  if (!window) return;
  wrapped_label(
      ctx, action_question(view.question->action, view.question->member.userid, view.server_id));
  if (button(ctx, title)) {
    // Taken out and cleared before acting, so the question is gone by the next frame and cannot be
    // confirmed twice.
    const auto question = std::move(*view.question);
    view.question.reset();
    act(app, question);
    return;
  }
  same_line(ctx);
  if (button(ctx, "Cancel")) view.question.reset();
}

}  // namespace

void open_members(app::VesperApp& app, const app::CServer& server) {
  if (!app.current_user) return;
  // Cleared first, so that no outcome, filter or question from another server carries over. The
  // refresh comes last because it writes its due time into the new state.
  app.members = {};
  app.members.open = true;
  app.members.address = server.address();
  app.members.server_id = server.server_id;
  refresh(app, server);
}

void members_window(app::VesperApp& app, Context& ctx) {
  auto& view = app.members;
  take_member_lists(app);
  take_moderation_outcomes(app);
  const auto* server = shown_server(app);
  // Gone with the preference, the account or the server.
  if (!app.preferences.people_and_moderation || !app.current_user || !server) view.open = false;
  // view.open is false by now if the account or the server is gone, so testing it first is what
  // allows *server and the use of current_user in refresh.
  if (view.open && !view.refreshing.running() && Clock::now() >= view.next_refresh) {
    refresh(app, *server);
  }
  {
    const FloatingWindow window(ctx, "Members", view.open);
    if (window) {
      heading(ctx, one_line(view.server_id) + " at " + view.address.text());
      const bool moderates = view.listed && view.listed->is_admin;
      if (moderates) {
        same_line(ctx);
        if (button(ctx, pardon_button, "Lift a ban: banned users are not listed")) {
          view.pardon_open = !view.pardon_open;
        }
        if (view.pardon_open) pardon_row(app, ctx);
      }
      field_label(ctx, "Filter: ");
      same_line(ctx);
      text_field(ctx, "Filter: ", view.filter);
      if (view.list_failure && showing_failures(app)) {
        label(ctx, "Could not list the members: " + in_words(*view.list_failure));
      } else if (!view.listed) {
        label(ctx, "Asking the server…");
      }
      member_list(app, ctx);
    }
  }
  // Reached by a close in this frame as well as by the checks above; a question still waiting is
  // dropped with the rest.
  if (!view.open) {
    // A closed window keeps nothing for the next one.
    if (!view.server_id.empty()) view = {};
    return;
  }
  question_window(app, ctx);
}

}  // namespace vesper::ui::gui
