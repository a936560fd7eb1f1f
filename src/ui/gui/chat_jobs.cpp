/*
 * Runs the chat requests of the interface as coroutines on the given executor and sends what came
 * of them back through channels. The public functions move their arguments into a job and return
 * without waiting for it. A job makes its server token and address text, calls through the stored
 * client, and passes the outcome to an Outcomes object, which handles a failure and yields an
 * empty value that ends the job. Leaving a server, deleting a room and creating one send a result
 * on success; sending a message reports back when it fails.
 */
#include "src/ui/gui/chat_jobs.hpp"

#include "rpc/envelope.hpp"
#include "shared/stoken.hpp"
#include "shared/timestamp.hpp"
#include "src/app/failure_words.hpp"
#include "src/app/job_machinery.hpp"
#include "src/types/server_address.hpp"
#include "src/ui/gui/job_log.hpp"

namespace vesper::ui::gui {
namespace {

using chat::VesperChatClient;
namespace job = app::job;

// Common start of the jobs here: wraps the job so that it holds the marker, then starts it under
// the name and the GUI's log target. The marker's count thus stays raised until the job is over,
// on failure as well as on success.
void spawn(const asio::any_io_executor& executor, std::string_view name, asio::awaitable<void> job,
           std::shared_ptr<void> in_flight = nullptr) {
  // The marker owns no object (it is there for its count), so it is held whether given or not.
  job = job::holding(std::move(in_flight), std::move(job));
  job::spawn(executor, name, std::move(job), gui_log_target);
}

// For jobs whose sender carries the result itself: a failure goes to the same channel that would
// have carried the success, so the receiver listens in one place.
template <class Result>
job::Outcomes chat_outcomes(const app::Sender<Result>& sender) {
  return job::Outcomes(job::reports_failures, job::report_on(sender), gui_log_target);
}

// Parameters are taken by value because the caller returns while the job is still suspended; the
// coroutine frame owns them, and the lambdas can refer to them across each co_await.
asio::awaitable<void> leave_server_job(types::StoredChatClient stored, std::string server_id,
                                       std::string domain, std::uint16_t port, std::string token,
                                       std::string username,
                                       app::Sender<app::LeaveServerResult> sender) {
  // The token and the address are made while server_id and domain are still whole; both strings
  // are moved into the result at the end.
  const auto server_token = stoken(token, server_id, domain, port);
  // Named first: GCC 12 mishandles a temporary holding a string inside a co_await expression.
  const auto address = types::ServerAddress{domain, port}.text();
  const auto left = chat_outcomes(sender).take(
      co_await job::call_stored(stored, address, [&](const VesperChatClient& client) {
        // The context is taken inside the lambda, at the moment the call is made, not when the job
        // starts.
        return client.leave_server(rpc::current_context(), server_token, username);
      }));
  if (!left) co_return;
  sender.send(app::LeftServer{std::move(server_id), std::move(domain), port});
}

// The server is sent back as it was passed in, still with the deleted room in its list if it was
// there, so the receiver has to bring its own copy up to date.
asio::awaitable<void> delete_room_job(app::CServer server, std::string token, std::string username,
                                      std::string roomid,
                                      app::Sender<app::DeleteRoomResult> sender) {
  const auto server_token = stoken(token, server.server_id, server.domain, server.port);
  const auto address = server.address().text();
  const auto deleted = chat_outcomes(sender).take(
      co_await job::call_stored(server.chat_client, address, [&](const VesperChatClient& client) {
        return client.delete_room(rpc::current_context(), server_token, username, roomid);
      }));
  if (!deleted) co_return;
  sender.send(std::move(server));
}

asio::awaitable<void> create_room_job(app::CServer server, std::string token, std::string username,
                                      std::string name, bool admin_only_send, bool admin_only_view,
                                      app::Sender<app::AddRoomResult> sender) {
  const auto server_token = stoken(token, server.server_id, server.domain, server.port);
  const auto address = server.address().text();
  // The name the user typed becomes the roomid. The id is a placeholder 0, and the reply to the
  // call is not used to fill it in.
  const chat::Room room{
      .id = 0,
      .roomid = std::move(name),
      .admin_only_send = admin_only_send,
      .admin_only_view = admin_only_view,
  };
  const auto created = chat_outcomes(sender).take(
      co_await job::call_stored(server.chat_client, address, [&](const VesperChatClient& client) {
        return client.create_room(rpc::current_context(), server_token, username, room);
      }));
  if (!created) co_return;
  // Tells which server gained a room; the new room itself is not added to this copy.
  sender.send(std::move(server));
}

// Two calls in a row: the author's record is fetched, then a message containing it is submitted.
// Nothing is sent on success, so silence on the channel means that no failure was reported.
asio::awaitable<void> send_message_job(types::StoredChatClient stored, std::string server_id,
                                       std::string domain, std::uint16_t port, std::string token,
                                       std::string username, chat::Room room, std::string text,
                                       app::Sender<app::UnsentMessage> unsent) {
  const auto server_token = stoken(token, server_id, domain, port);
  const auto address = types::ServerAddress{domain, port}.text();
  // Read before the first call, so the message bears the time the job began and not the time the
  // author lookup finished, however slow the connection.
  const Timestamp written = current_time();
  // Serves both calls below. The lambda refers to username, server_id, room and text in the
  // coroutine frame, so these must stay unmoved until the last call has ended; the message is
  // therefore built from copies of room and text.
  const job::Outcomes outcomes(
      job::reports_everything,
      [&](ErrorCode reason) {
        app::log_failure(*gui_log(), {app::Operation::send_message, reason},
                         "Error sending message: {}", to_string(reason));
        unsent.send(app::UnsentMessage{username, server_id, room.roomid, text});
      },
      gui_log_target);

  auto author =
      outcomes.take(co_await job::call_stored(stored, address, [&](const VesperChatClient& client) {
        return client.get_user(rpc::current_context(), username);
      }));
  // The failure has already returned the text by now; going on would submit a message without an
  // author.
  if (!author) co_return;
  const chat::Message message{
      .id = 0,
      .timestamp = written,
      .user = std::move(*author),
      .room = room,
      .data = chat::content::Text{text},
  };
  (void)outcomes.take(
      co_await job::call_stored(stored, address, [&](const VesperChatClient& client) {
        return client.send_message(rpc::current_context(), server_token, message);
      }));
}

}  // namespace

// Copies field by field, so a field added to CServer must be added here as well or it arrives with
// its default value. The designated initializers have to follow the order in which the struct
// declares its members.
app::CServer without_messages(const app::CServer& server) {
  return app::CServer{
      .chat_client = server.chat_client,
      .server_id = server.server_id,
      .domain = server.domain,
      .port = server.port,
      .is_admin = server.is_admin,
      .is_owner = server.is_owner,
      .rooms = server.rooms,
      .last_event_index = server.last_event_index,
      .fetch_sequence = server.fetch_sequence,
  };
}

void leave_server(const asio::any_io_executor& executor, types::StoredChatClient client,
                  std::string server_id, std::string domain, std::uint16_t port, std::string token,
                  std::string username, app::Sender<app::LeaveServerResult> sender) {
  spawn(executor, "leave_server",
        leave_server_job(std::move(client), std::move(server_id), std::move(domain), port,
                         std::move(token), std::move(username), std::move(sender)));
}

void delete_room(const asio::any_io_executor& executor, app::CServer server, std::string token,
                 std::string username, std::string roomid,
                 app::Sender<app::DeleteRoomResult> sender) {
  spawn(executor, "delete_room",
        delete_room_job(std::move(server), std::move(token), std::move(username), std::move(roomid),
                        std::move(sender)));
}

void create_room(const asio::any_io_executor& executor, app::CServer server, std::string token,
                 std::string username, std::string name, bool admin_only_send, bool admin_only_view,
                 app::Sender<app::AddRoomResult> sender, std::shared_ptr<void> in_flight) {
  spawn(executor, "create_room",
        create_room_job(std::move(server), std::move(token), std::move(username), std::move(name),
                        admin_only_send, admin_only_view, std::move(sender)),
        std::move(in_flight));
}

void send_message(const asio::any_io_executor& executor, types::StoredChatClient client,
                  std::string server_id, std::string domain, std::uint16_t port, std::string token,
                  std::string username, chat::Room room, std::string text,
                  app::Sender<app::UnsentMessage> unsent) {
  spawn(executor, "send_message",
        send_message_job(std::move(client), std::move(server_id), std::move(domain), port,
                         std::move(token), std::move(username), std::move(room), std::move(text),
                         std::move(unsent)));
}

}  // namespace vesper::ui::gui
