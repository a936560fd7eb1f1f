#include "src/ui/gui/account_jobs.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include <cstdint>
#include <exception>
#include <memory>

#include "auth/src/types/client.hpp"
#include "rpc/envelope.hpp"
#include "src/ui/gui/job_log.hpp"
#include "src/ui/gui/number_text.hpp"

namespace vesper::ui::gui {
namespace {

using auth::VesperAuthClient;

// Connects or logs why not.
asio::awaitable<std::optional<VesperAuthClient>> connect_or_log(std::string address) {
  auto client = co_await VesperAuthClient::connect(std::move(address));
  if (!client) {
    gui_log()->error("Failed to connect to server: {}", client.error());
    co_return std::nullopt;
  }
  co_return std::move(*client);
}

bool is_call_error(const rpc::OperationError& error) {
  return std::holds_alternative<rpc::CallError>(error);
}

// Sign-out and deletion report only on the log: success only when the service says so.
asio::awaitable<void> end_session_job(bool delete_it, std::string auth_address,
                                      std::string username, std::string token) {
  auto client = co_await connect_or_log(std::move(auth_address));
  if (!client) co_return;
  rpc::Operation<auth::Either<void>> answer;
  if (delete_it) {
    answer = co_await client->delete_account(rpc::current_context(), username, token);
  } else {
    answer = co_await client->sign_out(rpc::current_context(), username, token);
  }
  const auto log = gui_log();
  const char* const failure = delete_it ? "Error deleting account: " : "Error signing out: ";
  if (!answer) {
    log->error("{}{}", failure, rpc::to_string(answer.error()));
  } else if (!*answer) {
    log->error("{}{}", failure, to_string(answer->error()));
  } else {
    log->info(delete_it ? "Account deleted successfully!" : "Signed out!");
  }
}

template <class Result, class Answer>
void report(const app::Sender<Result>& sender, Answer answer) {
  if (!answer) {
    if (is_call_error(answer.error())) sender.send(tl::unexpected(ErrorCode::RPCError));
    return;  // an answer of the wrong kind ends the job quietly
  }
  sender.send(std::move(*answer));
}

asio::awaitable<void> create_account_job(std::string auth_address, std::string user_id,
                                         std::string email,
                                         app::Sender<app::LoginFlowResult> sender) {
  auto client = co_await connect_or_log(std::move(auth_address));
  if (!client) co_return;
  auto answer = co_await client->create_account_flow(rpc::current_context(), std::move(user_id),
                                                     std::move(email));
  report(sender, std::move(answer));
}

asio::awaitable<void> send_login_code_job(std::string auth_address, std::string user_id,
                                          app::Sender<app::LoginFlowResult> sender) {
  auto client = co_await connect_or_log(std::move(auth_address));
  if (!client) co_return;
  // Named first: GCC 12 mishandles a temporary holding a string inside a co_await expression.
  std::optional<std::string> username = std::move(user_id);
  auto answer =
      co_await client->create_login_flow(rpc::current_context(), std::move(username), std::nullopt);
  report(sender, std::move(answer));
}

asio::awaitable<void> finish_login_job(std::string auth_address, std::string user_id,
                                       std::string code_text,
                                       app::Sender<app::LoginTokenResult> sender) {
  auto client = co_await connect_or_log(std::move(auth_address));
  if (!client) co_return;
  const auto code = read_decimal<std::uint32_t>(code_text);
  if (!code) co_return;
  auto answer =
      co_await client->finish_login_flow(rpc::current_context(), std::move(user_id), *code);
  report(sender, std::move(answer));
}

asio::awaitable<void> add_server_job(std::string auth_address, std::string username,
                                     std::string token, std::string domain, std::string port_text,
                                     app::Sender<app::AddServerResult> sender) {
  auto client = co_await connect_or_log(std::move(auth_address));
  if (!client) co_return;
  const auto port = read_decimal<std::uint16_t>(port_text);
  if (!port) co_return;
  const auto answer = co_await client->add_server(rpc::current_context(), std::move(username),
                                                  std::move(token), domain, *port);
  const auto log = gui_log();
  if (!answer) {
    if (is_call_error(answer.error())) sender.send(tl::unexpected(ErrorCode::RPCError));
    co_return;
  }
  if (!*answer) {
    log->error("Error adding server: {}", to_string(answer->error()));
    co_return;
  }
  log->info("Server added successfully!");
  sender.send(domain + ":" + port_text);
}

}  // namespace

void sign_out(const asio::any_io_executor& executor, std::string auth_address, std::string username,
              std::string token) {
  asio::co_spawn(
      executor,
      end_session_job(false, std::move(auth_address), std::move(username), std::move(token)),
      job_ended("sign_out"));
}

void delete_account(const asio::any_io_executor& executor, std::string auth_address,
                    std::string username, std::string token) {
  asio::co_spawn(
      executor,
      end_session_job(true, std::move(auth_address), std::move(username), std::move(token)),
      job_ended("delete_account"));
}

void create_account(const asio::any_io_executor& executor, std::string auth_address,
                    std::string user_id, std::string email,
                    app::Sender<app::LoginFlowResult> sender) {
  asio::co_spawn(executor,
                 create_account_job(std::move(auth_address), std::move(user_id), std::move(email),
                                    std::move(sender)),
                 job_ended("create_account"));
}

void send_login_code(const asio::any_io_executor& executor, std::string auth_address,
                     std::string user_id, app::Sender<app::LoginFlowResult> sender) {
  asio::co_spawn(
      executor, send_login_code_job(std::move(auth_address), std::move(user_id), std::move(sender)),
      job_ended("send_login_code"));
}

void finish_login(const asio::any_io_executor& executor, std::string auth_address,
                  std::string user_id, std::string code_text,
                  app::Sender<app::LoginTokenResult> sender) {
  asio::co_spawn(executor,
                 finish_login_job(std::move(auth_address), std::move(user_id), std::move(code_text),
                                  std::move(sender)),
                 job_ended("finish_login"));
}

void add_server(const asio::any_io_executor& executor, std::string auth_address,
                std::string username, std::string token, std::string domain, std::string port_text,
                app::Sender<app::AddServerResult> sender) {
  asio::co_spawn(executor,
                 add_server_job(std::move(auth_address), std::move(username), std::move(token),
                                std::move(domain), std::move(port_text), std::move(sender)),
                 job_ended("add_server"));
}

}  // namespace vesper::ui::gui
