/*
 * Runs the account requests as detached coroutines, each over a connection of its own to the
 * authentication server. A public function moves its arguments into a job and hands it to spawn;
 * the job connects, makes one call and leaves failures to an Outcomes object, so an empty result
 * after a step only means that the job should end. The dialogs' jobs send their success through a
 * Sender once the checks have passed, while ending a session has no Sender and writes to the log.
 */
#include "src/ui/gui/account_jobs.hpp"

#include <cstdint>

#include "auth/src/types/client.hpp"
#include "rpc/envelope.hpp"
#include "src/app/job_machinery.hpp"
#include "src/ui/gui/job_log.hpp"
#include "src/ui/gui/number_text.hpp"

namespace vesper::ui::gui {
namespace {

using auth::VesperAuthClient;
namespace job = app::job;

// A connection to the authentication server that cannot be opened is told as a failure of
// `operation` at that address.
template <class Result>
job::Outcomes dialog_outcomes(const app::Sender<Result>& sender, app::Operation operation,
                              std::string auth_address) {
  // The sender is only borrowed here, as the job uses it again for its success. It is a parameter
  // of the job's coroutine, so it lives in the frame longer than the outcomes made from it.
  return job::Outcomes(job::logs_connect_failure, job::report_on(sender), gui_log_target)
      .about(operation, std::move(auth_address));
}

// Starts a job that nobody waits for. An asio awaitable does nothing until it is started, so the
// request begins at job::spawn and not where the public function calls the coroutine. The job is
// wrapped with its marker before that, so the marker is held for the whole run, whichever way it
// ends.
void spawn(const asio::any_io_executor& executor, std::string_view name, asio::awaitable<void> job,
           std::shared_ptr<void> in_flight = nullptr) {
  // The marker owns no object (it is there for its count), so it is held whether given or not.
  job = job::holding(std::move(in_flight), std::move(job));
  job::spawn(executor, name, std::move(job), gui_log_target);
}

// Sign-out and deletion report only on the log: success only when the service says so.
asio::awaitable<void> end_session_job(bool delete_it, std::string auth_address,
                                      std::string username, std::string token) {
  const char* const failure = delete_it ? "Error deleting account: " : "Error signing out: ";
  const auto operation = delete_it ? app::Operation::delete_account : app::Operation::sign_out;
  const auto log = gui_log();
  // The lambda borrows log, operation and failure. They are declared before outcomes in the same
  // coroutine frame, so they outlive it across each co_await.
  const auto outcomes =
      job::Outcomes(
          job::logs_connect_failure,
          [&](ErrorCode code) {
            app::log_failure(*log, {operation, code}, "{}{}", failure, to_string(code));
          },
          gui_log_target)
          .about(operation, auth_address);
  auto client = outcomes.take_connection(co_await VesperAuthClient::connect(auth_address));
  if (!client) co_return;
  // Declared ahead of the branches so that both calls go through the same checks below.
  rpc::Operation<auth::Either<void>> answer;
  if (delete_it) {
    answer = co_await client->delete_account(rpc::current_context(), username, token);
  } else {
    answer = co_await client->sign_out(rpc::current_context(), username, token);
  }
  // The log names the call's own failure, not the RPCError a channel would carry.
  if (!answer) {
    // The cause takes the call's kind only when the error holds a CallError; another error leaves
    // it at its default. The text comes from the error itself in both cases.
    app::FailureCause cause;
    if (const auto* call = std::get_if<rpc::CallError>(&answer.error())) cause = call->kind;
    app::log_failure(*log, {operation, cause}, "{}{}", failure, rpc::to_string(answer.error()));
    co_return;
  }
  // A failed call has already ended the job above, so this deals with the service's own answer.
  // Success is logged only past this line.
  if (!outcomes.take(std::move(answer))) co_return;
  log->info(delete_it ? "Account deleted successfully!" : "Signed out!");
}

asio::awaitable<void> create_account_job(std::string auth_address, std::string user_id,
                                         std::string email,
                                         app::Sender<app::LoginFlowResult> sender) {
  // Reported as the same operation as in send_login_code_job, since the first step of a sign-up
  // also asks for a mailed code.
  const auto outcomes = dialog_outcomes(sender, app::Operation::request_login_code, auth_address);
  auto client = outcomes.take_connection(co_await VesperAuthClient::connect(auth_address));
  if (!client) co_return;
  if (!outcomes.take(co_await client->create_account_flow(rpc::current_context(),
                                                          std::move(user_id), std::move(email)))) {
    co_return;
  }
  // The default result tells the dialog that the call went through. It is sent only past both
  // checks, so a failure that was reported is not followed by a success.
  sender.send({});
}

asio::awaitable<void> send_login_code_job(std::string auth_address, std::string user_id,
                                          app::Sender<app::LoginFlowResult> sender) {
  const auto outcomes = dialog_outcomes(sender, app::Operation::request_login_code, auth_address);
  auto client = outcomes.take_connection(co_await VesperAuthClient::connect(auth_address));
  if (!client) co_return;
  // Named first: GCC 12 mishandles a temporary holding a string inside a co_await expression.
  std::optional<std::string> username = std::move(user_id);
  // The login is asked for by user name alone; the other optional argument stays empty.
  if (!outcomes.take(co_await client->create_login_flow(rpc::current_context(), std::move(username),
                                                        std::nullopt))) {
    co_return;
  }
  sender.send({});
}

asio::awaitable<void> finish_login_job(std::string auth_address, std::string user_id,
                                       std::string code_text,
                                       app::Sender<app::LoginTokenResult> sender) {
  const auto outcomes = dialog_outcomes(sender, app::Operation::finish_login, auth_address);
  auto client = outcomes.take_connection(co_await VesperAuthClient::connect(auth_address));
  if (!client) co_return;
  // The text is read only once connected: 4294967296, one above the 32-bit range, ends the job
  // with no login call made and nothing on the channel.
  const auto code = read_decimal<std::uint32_t>(code_text);
  if (!code) co_return;
  auto token = outcomes.take(
      co_await client->finish_login_flow(rpc::current_context(), std::move(user_id), *code));
  if (!token) co_return;
  // The token is moved on to the channel, as the job has no further use for it.
  sender.send(std::move(*token));
}

asio::awaitable<void> add_server_job(std::string auth_address, std::string username,
                                     std::string token, std::string domain, std::string port_text,
                                     app::Sender<app::AddServerResult> sender) {
  const auto log = gui_log();
  // A refusal is only logged: the dialog stays open for another try.
  const auto outcomes = dialog_outcomes(sender, app::Operation::add_server, auth_address)
                            .with({job::OnConnectFailure::log, job::OnCallError::report,
                                   job::OnWrongVariant::end, job::OnErrorCode::end});
  auto client = outcomes.take_connection(co_await VesperAuthClient::connect(auth_address));
  if (!client) co_return;
  // As with the login code, a port text out of range, such as 65536, ends the job after connecting
  // but before the call.
  const auto port = read_decimal<std::uint16_t>(port_text);
  if (!port) co_return;
  // domain is not moved like the user name and token, because the log line and the success message
  // below still need it.
  auto answer = co_await client->add_server(rpc::current_context(), std::move(username),
                                            std::move(token), domain, *port);
  // There are two layers: answer is false when the call itself failed, *answer when the service
  // refused. The refusal is logged here because outcomes is set to end without a report on an
  // error code; a failed call falls through to take, which reports it. This has to come before
  // take, which is given the answer by move.
  if (answer && !*answer) {
    app::log_failure(*log, {app::Operation::add_server, answer->error(), domain + ":" + port_text},
                     "Error adding server: {}", to_string(answer->error()));
  }
  if (!outcomes.take(std::move(answer))) co_return;
  log->info("Server added successfully!");
  sender.send(domain + ":" + port_text);
}

}  // namespace

void sign_out(const asio::any_io_executor& executor, std::string auth_address, std::string username,
              std::string token) {
  // false selects the sign-out call and its wording. No marker is given, as no dialog waits for
  // this job.
  spawn(executor, "sign_out",
        end_session_job(false, std::move(auth_address), std::move(username), std::move(token)));
}

void delete_account(const asio::any_io_executor& executor, std::string auth_address,
                    std::string username, std::string token) {
  // true selects deletion; apart from the call, the operation and the wording, the job runs as for
  // sign_out.
  spawn(executor, "delete_account",
        end_session_job(true, std::move(auth_address), std::move(username), std::move(token)));
}

void create_account(const asio::any_io_executor& executor, std::string auth_address,
                    std::string user_id, std::string email,
                    app::Sender<app::LoginFlowResult> sender, std::shared_ptr<void> in_flight) {
  // The arguments move into the coroutine's own parameters, so the job still has them after this
  // function returns. The name is a string literal, so a view of it stays valid however long the
  // job runs.
  spawn(executor, "create_account",
        create_account_job(std::move(auth_address), std::move(user_id), std::move(email),
                           std::move(sender)),
        std::move(in_flight));
}

void send_login_code(const asio::any_io_executor& executor, std::string auth_address,
                     std::string user_id, app::Sender<app::LoginFlowResult> sender,
                     std::shared_ptr<void> in_flight) {
  spawn(executor, "send_login_code",
        send_login_code_job(std::move(auth_address), std::move(user_id), std::move(sender)),
        std::move(in_flight));
}

void finish_login(const asio::any_io_executor& executor, std::string auth_address,
                  std::string user_id, std::string code_text,
                  app::Sender<app::LoginTokenResult> sender, std::shared_ptr<void> in_flight) {
  // The code is passed on as text; the job turns it into a number, so a bad one is not noticed
  // here.
  spawn(executor, "finish_login",
        finish_login_job(std::move(auth_address), std::move(user_id), std::move(code_text),
                         std::move(sender)),
        std::move(in_flight));
}

void add_server(const asio::any_io_executor& executor, std::string auth_address,
                std::string username, std::string token, std::string domain, std::string port_text,
                app::Sender<app::AddServerResult> sender, std::shared_ptr<void> in_flight) {
  // The port stays text because the job needs it twice: as a number for the call, and as typed for
  // the log and the result.
  spawn(executor, "add_server",
        add_server_job(std::move(auth_address), std::move(username), std::move(token),
                       std::move(domain), std::move(port_text), std::move(sender)),
        std::move(in_flight));
}

}  // namespace vesper::ui::gui
