/*
 * Fetches a server's member list and carries out moderation actions as coroutines, reporting to
 * the window through channels. Both jobs copy what they need into their own frame, call through
 * the server's stored client, and answer with one result, either the success or an error code. The
 * address and username in the result tell the receiver which server and user it belongs to, as
 * these may have changed in the window while the job ran. The public functions start a job and
 * return at once.
 */
#include "src/ui/gui/member_jobs.hpp"

#include "rpc/envelope.hpp"
#include "shared/stoken.hpp"
#include "src/app/job_machinery.hpp"
#include "src/ui/gui/job_log.hpp"

namespace vesper::ui::gui {
namespace {

using chat::VesperChatClient;
namespace job = app::job;

// Asks three things in turn: whether the user is an admin, whether the user is the owner, and who
// the members are. The first failure ends the job, so the window gets a complete list or an error,
// never a partly filled list.
asio::awaitable<void> list_members_job(app::CServer server, std::string token, std::string username,
                                       app::Sender<app::MembersResult> sender) {
  const auto address = server.address();
  const auto address_text = address.text();
  const auto server_token = stoken(token, server.server_id, server.domain, server.port);
  // Every failure is told, so the window knows the refresh has ended.
  const job::Outcomes outcomes(
      job::reports_everything,
      [&](ErrorCode code) {
        // Copies address and username instead of moving them, since the success result at the end
        // needs them too.
        sender.send(app::MembersResult{address, username, tl::unexpected(code)});
      },
      gui_log_target);
  const auto stored = server.chat_client;
  const auto admin = outcomes.take(
      co_await job::call_stored(stored, address_text, [&](const VesperChatClient& client) {
        return client.is_user_admin(rpc::current_context(), server_token);
      }));
  if (!admin) co_return;
  const auto owner = outcomes.take(
      co_await job::call_stored(stored, address_text, [&](const VesperChatClient& client) {
        return client.is_user_owner(rpc::current_context(), server_token);
      }));
  if (!owner) co_return;
  auto members = outcomes.take(co_await job::call_stored(
      stored, address_text,
      [&](const VesperChatClient& client) { return client.get_users(rpc::current_context()); }));
  if (!members) co_return;
  // The admin and owner answers travel with the list, so the window can replace all three
  // together.
  sender.send(
      app::MembersResult{address, username, app::MemberList{*admin, *owner, std::move(*members)}});
}

// Performs one action on userid in the name of username. The result repeats the action and the
// userid, so that answers to several moderations under way can be told apart.
asio::awaitable<void> moderate_job(app::CServer server, std::string token, std::string username,
                                   app::Moderation action, std::string userid,
                                   app::Sender<app::ModerationResult> sender) {
  const auto address = server.address();
  const auto address_text = address.text();
  const auto server_token = stoken(token, server.server_id, server.domain, server.port);
  // Shared by both endings: the failure handler passes an error code, and the last line passes an
  // empty expected, which counts as success.
  const auto report = [&](tl::expected<void, ErrorCode> outcome) {
    sender.send(app::ModerationResult{address, username, action, userid, outcome});
  };
  const job::Outcomes outcomes(
      job::reports_everything, [&](ErrorCode code) { report(tl::unexpected(code)); },
      gui_log_target);
  const auto done = outcomes.take(co_await job::call_stored(
      server.chat_client, address_text,
      [&](const VesperChatClient& client) -> asio::awaitable<rpc::Operation<chat::Either<void>>> {
        const auto context = rpc::current_context();
        switch (action) {
          case app::Moderation::kick:
            return client.kick_user(context, server_token, username, userid);
          case app::Moderation::ban:
            return client.ban_user(context, server_token, username, userid);
          case app::Moderation::promote:
            return client.promote_user(context, server_token, username, userid);
          case app::Moderation::demote:
            return client.demote_user(context, server_token, username, userid);
          // Pardon leaves the switch and is sent by the return below it, which gives the lambda a
          // return on every path. A new action needs a case of its own above, because whatever
          // leaves the switch is sent as a pardon.
          case app::Moderation::pardon:
            break;
        }
        return client.pardon_user(context, server_token, username, userid);
      }));
  if (done) report({});
}

}  // namespace

// The marker is held around the whole job, so a refresh counts as running through all three calls
// and is released however the job ends.
void list_members(const asio::any_io_executor& executor, app::CServer server, std::string token,
                  std::string username, app::Sender<app::MembersResult> sender,
                  std::shared_ptr<void> in_flight) {
  job::spawn(
      executor, "list_members",
      job::holding(std::move(in_flight), list_members_job(std::move(server), std::move(token),
                                                          std::move(username), std::move(sender))),
      gui_log_target);
}

// Takes no marker, unlike list_members: the caller learns that the action has ended from the
// result on the channel.
void moderate(const asio::any_io_executor& executor, app::CServer server, std::string token,
              std::string username, app::Moderation action, std::string userid,
              app::Sender<app::ModerationResult> sender) {
  job::spawn(executor, "moderate",
             moderate_job(std::move(server), std::move(token), std::move(username), action,
                          std::move(userid), std::move(sender)),
             gui_log_target);
}

}  // namespace vesper::ui::gui
