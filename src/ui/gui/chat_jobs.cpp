#include "src/ui/gui/chat_jobs.hpp"

#include <asio/co_spawn.hpp>

#include <exception>
#include <memory>
#include <variant>

#include "rpc/envelope.hpp"
#include "shared/stoken.hpp"
#include "shared/timestamp.hpp"
#include "src/ui/gui/job_log.hpp"

namespace vesper::ui::gui {
namespace {

using chat::VesperChatClient;

// The success or refusal of a request, as its channel carries it. A failed call reports RPCError;
// an answer of the wrong kind is no answer at all, and the job ends without a word.
template <class Result, class Answer, class Success>
void report(const app::Sender<Result>& sender, const Answer& answer, Success&& success) {
  if (!answer) {
    if (std::holds_alternative<rpc::CallError>(answer.error())) {
      sender.send(tl::unexpected(ErrorCode::RPCError));
    }
  } else if (!*answer) {
    sender.send(tl::unexpected(answer->error()));
  } else {
    sender.send(std::forward<Success>(success)());
  }
}

asio::awaitable<void> leave_server_job(VesperChatClient client, std::string server_id,
                                       std::string domain, std::uint16_t port, std::string token,
                                       std::string username,
                                       app::Sender<app::LeaveServerResult> sender) {
  const auto server_token = stoken(token, server_id, domain, port);
  const auto answer =
      co_await client.leave_server(rpc::current_context(), server_token, std::move(username));
  report(sender, answer, [&] {
    return app::LeftServer{std::move(server_id), std::move(domain), port};
  });
}

asio::awaitable<void> delete_room_job(app::CServer server, std::string token, std::string username,
                                      std::string roomid,
                                      app::Sender<app::DeleteRoomResult> sender) {
  const auto server_token = stoken(token, server.server_id, server.domain, server.port);
  const VesperChatClient client = server.chat_client;
  const auto answer = co_await client.delete_room(rpc::current_context(), server_token,
                                                  std::move(username), std::move(roomid));
  report(sender, answer, [&] { return std::move(server); });
}

asio::awaitable<void> create_room_job(app::CServer server, std::string token, std::string username,
                                      std::string name, bool admin_only_send, bool admin_only_view,
                                      app::Sender<app::AddRoomResult> sender) {
  const auto server_token = stoken(token, server.server_id, server.domain, server.port);
  const VesperChatClient client = server.chat_client;
  chat::Room room{
      .id = 0,
      .roomid = std::move(name),
      .admin_only_send = admin_only_send,
      .admin_only_view = admin_only_view,
  };
  const auto answer = co_await client.create_room(rpc::current_context(), server_token,
                                                  std::move(username), std::move(room));
  report(sender, answer, [&] { return std::move(server); });
}

asio::awaitable<void> send_message_job(VesperChatClient client, std::string server_id,
                                       std::string domain, std::uint16_t port, std::string token,
                                       std::string username, chat::Room room, std::string text,
                                       app::Sender<app::UnsentMessage> unsent) {
  const auto server_token = stoken(token, server_id, domain, port);
  const Timestamp written = current_time();
  const auto give_back = [&](ErrorCode reason) {
    gui_log()->error("Error sending message: {}", to_string(reason));
    unsent.send(app::UnsentMessage{server_id, room.roomid, text});
  };

  auto author = co_await client.get_user(rpc::current_context(), username);
  if (!author) {
    give_back(ErrorCode::RPCError);
    co_return;
  }
  if (!*author) {
    give_back(author->error());
    co_return;
  }
  chat::Message message{
      .id = 0,
      .timestamp = written,
      .user = std::move(**author),
      .room = room,
      .data = chat::content::Text{text},
  };
  const auto sent =
      co_await client.send_message(rpc::current_context(), server_token, std::move(message));
  if (!sent) {
    give_back(ErrorCode::RPCError);
  } else if (!*sent) {
    give_back(sent->error());
  }
}

}  // namespace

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

void leave_server(const asio::any_io_executor& executor, chat::VesperChatClient client,
                  std::string server_id, std::string domain, std::uint16_t port, std::string token,
                  std::string username, app::Sender<app::LeaveServerResult> sender) {
  asio::co_spawn(executor,
                 leave_server_job(std::move(client), std::move(server_id), std::move(domain), port,
                                  std::move(token), std::move(username), std::move(sender)),
                 job_ended("leave_server"));
}

void delete_room(const asio::any_io_executor& executor, app::CServer server, std::string token,
                 std::string username, std::string roomid,
                 app::Sender<app::DeleteRoomResult> sender) {
  asio::co_spawn(executor,
                 delete_room_job(std::move(server), std::move(token), std::move(username),
                                 std::move(roomid), std::move(sender)),
                 job_ended("delete_room"));
}

void create_room(const asio::any_io_executor& executor, app::CServer server, std::string token,
                 std::string username, std::string name, bool admin_only_send, bool admin_only_view,
                 app::Sender<app::AddRoomResult> sender) {
  asio::co_spawn(
      executor,
      create_room_job(std::move(server), std::move(token), std::move(username), std::move(name),
                      admin_only_send, admin_only_view, std::move(sender)),
      job_ended("create_room"));
}

void send_message(const asio::any_io_executor& executor, chat::VesperChatClient client,
                  std::string server_id, std::string domain, std::uint16_t port, std::string token,
                  std::string username, chat::Room room, std::string text,
                  app::Sender<app::UnsentMessage> unsent) {
  asio::co_spawn(executor,
                 send_message_job(std::move(client), std::move(server_id), std::move(domain), port,
                                  std::move(token), std::move(username), std::move(room),
                                  std::move(text), std::move(unsent)),
                 job_ended("send_message"));
}

}  // namespace vesper::ui::gui
