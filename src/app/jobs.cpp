#include "src/app/jobs.hpp"

#include <asio/co_spawn.hpp>
#include <asio/steady_timer.hpp>

#include <exception>

#include "auth/src/types/client.hpp"
#include "rpc/envelope.hpp"
#include "server/src/types/client.hpp"
#include "shared/log.hpp"
#include "shared/stoken.hpp"
#include "src/app/address.hpp"
#include "src/app/job_edge.hpp"

namespace vesper::app {
namespace {

using auth::VesperAuthClient;
using chat::VesperChatClient;

bool is_call_error(const rpc::OperationError& error) {
  return std::holds_alternative<rpc::CallError>(error);
}

asio::awaitable<void> fetch_user_data_job(std::string auth_address, std::string username,
                                          std::string token, Sender<UserDataResult> sender,
                                          std::shared_ptr<void> in_flight) {
  (void)in_flight;  // released when this frame is destroyed
  auto client = co_await VesperAuthClient::connect(auth_address);
  if (!client) {
    sender.send(tl::unexpected(ErrorCode::UnableToConnectToServer));
    co_return;
  }
  auto answer = co_await client->get_all_data(rpc::current_context(), username, token);
  if (!answer) {
    if (is_call_error(answer.error())) sender.send(tl::unexpected(ErrorCode::RPCError));
    co_return;
  }
  if (!*answer) {
    sender.send(tl::unexpected(answer->error()));
    co_return;
  }
  auth::AuthUser& user = **answer;
  sender.send(CUser{
      .id = user.id,
      .auth_address = std::move(auth_address),
      .username = std::move(user.username),
      .email = std::move(user.email),
      .server_addresses = auth::split_servers(user.servers),
      .token = std::move(token),  // the record's own "bigtoken" is not what we signed in with
  });
}

asio::awaitable<void> fetch_server_job(std::string address, std::string token, std::string username,
                                       Sender<ServerDataResult> sender, std::uint64_t sequence) {
  auto client = co_await VesperChatClient::connect(address);
  if (!client) {
    sender.send(tl::unexpected(ErrorCode::UnableToConnectToServer));
    co_return;
  }
  auto info = co_await client->get_info(rpc::current_context());
  if (!info) co_return;
  auto identity = split_chat_address(address);
  if (!identity) co_return;
  const auto server_token = stoken(token, info->server_id, identity->domain, identity->port);
  const auto admin = co_await client->is_user_admin(rpc::current_context(), server_token);
  if (!admin) co_return;
  const auto owner = co_await client->is_user_owner(rpc::current_context(), server_token);
  if (!owner) co_return;
  auto rooms = co_await client->get_rooms(rpc::current_context(), server_token, username);
  if (!rooms || !*rooms) co_return;
  sender.send(CServer{
      .chat_client = std::move(*client),
      .server_id = std::move(info->server_id),
      .domain = std::move(identity->domain),
      .port = identity->port,
      .is_admin = *admin,
      .is_owner = *owner,
      .rooms = std::move(**rooms),
      .last_event_index = 0,
      .messages = {},
      .fetch_sequence = sequence,
  });
}

asio::awaitable<void> fetch_rooms_data_job(CServer server, std::string token, std::string username,
                                           Sender<RoomsDataResult> sender) {
  const auto server_token = stoken(token, server.server_id, server.domain, server.port);
  const VesperChatClient client = server.chat_client;
  auto rooms = co_await client.get_rooms(rpc::current_context(), server_token, username);
  if (!rooms) {
    if (is_call_error(rooms.error())) sender.send(tl::unexpected(ErrorCode::RPCError));
    co_return;
  }
  if (!*rooms) {
    sender.send(tl::unexpected(rooms->error()));
    co_return;
  }
  sender.send(std::pair{std::move(server), std::move(**rooms)});
}

asio::awaitable<void> join_server_job(std::string address, std::string token, std::string username,
                                      Sender<JoinServerResult> sender) {
  const auto log = vesper::log::get("vesper_client::app");
  auto client = co_await VesperChatClient::connect(address);
  if (!client) {
    sender.send(tl::unexpected(ErrorCode::UnableToConnectToServer));
    co_return;
  }
  auto identity = split_chat_address(address);
  if (!identity) co_return;
  auto info = co_await client->get_info(rpc::current_context());
  if (!info) co_return;
  const auto server_token = stoken(token, info->server_id, identity->domain, identity->port);
  auto joined = co_await client->join_server(rpc::current_context(), server_token, username);
  if (!joined) {
    if (!is_call_error(joined.error())) co_return;
    log->error("Error joining server");
    sender.send(tl::unexpected(ErrorCode::RPCError));
    co_return;
  }
  if (!*joined) {
    log->error("Server refused the join: {}", to_string(joined->error()));
    sender.send(tl::unexpected(joined->error()));
    co_return;
  }
  log->info("Joined server!");
  sender.send({});
}

asio::awaitable<void> remove_server_job(std::string auth_address, std::string username,
                                        std::string token, std::string domain, std::uint16_t port,
                                        Sender<RemoveServerResult> sender) {
  auto client = co_await VesperAuthClient::connect(auth_address);
  if (!client) {
    sender.send(tl::unexpected(ErrorCode::UnableToConnectToServer));
    co_return;
  }
  auto answer =
      co_await client->remove_server(rpc::current_context(), username, token, domain, port);
  if (!answer) {
    if (is_call_error(answer.error())) sender.send(tl::unexpected(ErrorCode::RPCError));
    co_return;
  }
  sender.send(*answer);
}

}  // namespace

void fetch_user_data(const asio::any_io_executor& executor, std::string auth_address,
                     std::string username, std::string token, Sender<UserDataResult> sender,
                     std::shared_ptr<void> in_flight) {
  asio::co_spawn(executor,
                 fetch_user_data_job(std::move(auth_address), std::move(username), std::move(token),
                                     std::move(sender), std::move(in_flight)),
                 log_escaped_exception("fetch_user_data"));
}

void fetch_server_data(const asio::any_io_executor& executor, Sender<ServerDataResult> sender,
                       const std::vector<std::string>& addresses, const std::string& token,
                       const std::string& username, std::uint64_t sequence) {
  for (const auto& address : addresses)
    fetch_server(executor, address, token, username, sender, sequence);
}

void fetch_server(const asio::any_io_executor& executor, std::string address, std::string token,
                  std::string username, Sender<ServerDataResult> sender, std::uint64_t sequence) {
  asio::co_spawn(executor,
                 fetch_server_job(std::move(address), std::move(token), std::move(username),
                                  std::move(sender), sequence),
                 log_escaped_exception("fetch_server"));
}

void fetch_rooms_data(const asio::any_io_executor& executor, CServer server, std::string token,
                      std::string username, Sender<RoomsDataResult> sender) {
  asio::co_spawn(executor,
                 fetch_rooms_data_job(std::move(server), std::move(token), std::move(username),
                                      std::move(sender)),
                 log_escaped_exception("fetch_rooms_data"));
}

void join_server(const asio::any_io_executor& executor, std::string address, std::string token,
                 std::string username, Sender<JoinServerResult> sender) {
  asio::co_spawn(
      executor,
      join_server_job(std::move(address), std::move(token), std::move(username), std::move(sender)),
      log_escaped_exception("join_server"));
}

void remove_server(const asio::any_io_executor& executor, std::string auth_address,
                   std::string username, std::string token, std::string domain, std::uint16_t port,
                   Sender<RemoveServerResult> sender) {
  asio::co_spawn(executor,
                 remove_server_job(std::move(auth_address), std::move(username), std::move(token),
                                   std::move(domain), port, std::move(sender)),
                 log_escaped_exception("remove_server"));
}

void wake_after(const asio::any_io_executor& executor, std::chrono::milliseconds delay,
                std::function<void()> wake) {
  if (!wake) return;
  auto timer = std::make_shared<asio::steady_timer>(executor, delay);
  timer->async_wait([timer, wake = std::move(wake)](std::error_code error) {
    if (!error) wake();
  });
}

}  // namespace vesper::app
