/*
 * Carries out the client's one-shot requests to the authentication and chat servers as coroutines,
 * and arms the timer that wakes the window. The public request functions move or copy their
 * arguments into a coroutine and hand it to job::spawn; the result comes back through the Sender.
 * Within a job the steps run strictly in turn, and the first failure ends it. Fetching or joining
 * a chat server needs a fixed order: connect, get_info for the server id, stoken over that id and
 * the address, then the calls that take the derived token. Jobs share no state here.
 */
#include "src/app/jobs.hpp"

#include <asio/steady_timer.hpp>

#include "auth/src/types/client.hpp"
#include "rpc/envelope.hpp"
#include "server/src/types/client.hpp"
#include "shared/log.hpp"
#include "shared/stoken.hpp"
#include "src/app/job_machinery.hpp"
#include "src/types/server_address.hpp"

namespace vesper::app {
namespace {

using auth::VesperAuthClient;
using chat::VesperChatClient;

// Parameters are taken by value because the coroutine outlives the call that made it: a reference
// could dangle by the first resume after a co_await.
asio::awaitable<void> fetch_user_data_job(std::string auth_address, std::string username,
                                          std::string token, Sender<UserDataResult> sender,
                                          std::shared_ptr<void> in_flight) {
  (void)in_flight;  // released when this frame is destroyed
  const job::Outcomes outcomes(job::reports_failures, job::report_on(sender));
  auto client = outcomes.take_connection(co_await VesperAuthClient::connect(auth_address));
  if (!client) co_return;
  auto user = outcomes.take(co_await client->get_all_data(rpc::current_context(), username, token));
  if (!user) co_return;
  // The username sent is the one in the server's record, not the one passed in. The local strings
  // can be moved from here because nothing after this line reads them.
  sender.send(CUser{
      .id = user->id,
      .auth_address = std::move(auth_address),
      .username = std::move(user->username),
      .email = std::move(user->email),
      .server_addresses = auth::split_servers(user->servers),
      .token = std::move(token),  // the record's own "bigtoken" is not what we signed in with
  });
}

// Every failure reaches the frame step, which tries the server again; only a connection that
// cannot be opened and a refusal of the rooms carry an ErrorCode to report.
asio::awaitable<void> fetch_server_job(std::string address, std::string token, std::string username,
                                       Sender<ServerDataResult> sender, std::uint64_t sequence) {
  // Holds the code instead of sending it at once, so that one ServerFetchFailure can carry both
  // the code and the reason. It stays empty until the callback below or a refusal of the rooms
  // sets it.
  std::optional<ErrorCode> reported;
  const job::Outcomes outcomes(job::reports_failures,
                               [&reported](ErrorCode code) { reported = code; });
  // Reads `reported` at the moment it is called, so a code has to be stored before the call. The
  // address is copied, not moved.
  const auto fail = [&](std::string reason) {
    sender.send(tl::unexpected(ServerFetchFailure{address, reported, std::move(reason), sequence}));
  };
  auto opened = co_await VesperChatClient::connect(address);
  // The text is copied out first, since the next line moves `opened` away and its error with it.
  const auto why_not_opened = opened ? std::string() : opened.error();
  auto client = outcomes.take_connection(std::move(opened));
  if (!client) co_return fail(why_not_opened);

  // Gives the failure text of a call, or an empty string when the call was answered. Each use
  // comes before the answer is moved into take(), after which its error could no longer be read.
  const auto asked = [&](const auto& answer) {
    return answer ? std::string() : rpc::to_string(answer.error());
  };
  auto info_answer = co_await client->get_info(rpc::current_context());
  auto why = asked(info_answer);
  auto info = outcomes.with(job::reports_connect_failure).take(std::move(info_answer));
  if (!info) co_return fail("get_info: " + why);
  auto identity = ServerAddress::split(address);
  if (!identity) co_return;  // not an address any attempt could mend
  // The server id is one of the inputs, so this has to wait for get_info. The calls below send
  // this derived token, not the account's own.
  const auto server_token = stoken(token, info->server_id, identity->domain, identity->port);
  const auto quiet = outcomes.with(job::reports_connect_failure);
  auto admin_answer = co_await client->is_user_admin(rpc::current_context(), server_token);
  why = asked(admin_answer);
  const auto admin = quiet.take(std::move(admin_answer));
  // Tests whether an answer came, not what it was: an answer of false passes here and is stored as
  // is_admin = false. The owner check below works the same way.
  if (!admin) co_return fail("is_user_admin: " + why);
  auto owner_answer = co_await client->is_user_owner(rpc::current_context(), server_token);
  why = asked(owner_answer);
  const auto owner = quiet.take(std::move(owner_answer));
  if (!owner) co_return fail("is_user_owner: " + why);
  auto rooms_answer = co_await client->get_rooms(rpc::current_context(), server_token, username);
  why = asked(rooms_answer);
  // Two layers: the outer one says whether the call worked, the inner one whether the server
  // granted it. For a refusal the outer layer holds a value, so asked() gave an empty string, and
  // both code and reason are taken from the inner error here.
  if (rooms_answer && !*rooms_answer) {
    reported = rooms_answer->error();
    why = std::string(to_string(rooms_answer->error()));
  }
  auto rooms = quiet.take(std::move(rooms_answer));
  if (!rooms) co_return fail("get_rooms: " + why);
  // The client moves into the record, so the connection opened above lives on with the CServer
  // instead of closing with this job.
  sender.send(CServer{
      .chat_client = std::move(*client),
      .server_id = std::move(info->server_id),
      .domain = std::move(identity->domain),
      .port = identity->port,
      .is_admin = *admin,
      .is_owner = *owner,
      .rooms = std::move(*rooms),
      .last_event_index = 0,
      .messages = {},
      .fetch_sequence = sequence,
  });
}

// The job owns `server` while it runs and hands it back together with the rooms.
asio::awaitable<void> fetch_rooms_data_job(CServer server, std::string token, std::string username,
                                           Sender<RoomsDataResult> sender) {
  const job::Outcomes outcomes(job::reports_failures, job::report_on(sender));
  // The id, domain and port are already in the record, so no get_info is needed first.
  const auto server_token = stoken(token, server.server_id, server.domain, server.port);
  // Named first: GCC 12 mishandles a temporary holding a string inside a co_await expression.
  const auto address = server.address().text();
  auto rooms = outcomes.take(
      co_await job::call_stored(server.chat_client, address, [&](const VesperChatClient& client) {
        // Capturing by reference is sound because this frame, which holds the token and the
        // username, stays suspended until the call has finished.
        return client.get_rooms(rpc::current_context(), server_token, username);
      }));
  if (!rooms) co_return;
  // `server` may be moved only now: the call above was using its chat_client.
  sender.send(std::pair{std::move(server), std::move(*rooms)});
}

// Every failure but a refusal reaches the frame step, which tries the join again; a connection
// that cannot be opened, a failed join_server call and a refusal carry an ErrorCode to report.
asio::awaitable<void> join_server_job(std::string address, std::string token, std::string username,
                                      Sender<JoinServerResult> sender) {
  const auto log = vesper::log::get(job::app_log_target);
  // The token goes back with the failure, so a later attempt has what it needs. `refused` is true
  // only where the server itself turned the join down.
  const auto fail = [&](std::optional<ErrorCode> code, std::string reason, bool refused = false) {
    sender.send(tl::unexpected(JoinFailure{address, code, refused, std::move(reason), token}));
  };
  auto opened = co_await VesperChatClient::connect(address);
  if (!opened) co_return fail(ErrorCode::UnableToConnectToServer, opened.error());
  // Refers into `opened`, which therefore must not be moved from or reset while the calls below
  // run.
  const auto& client = *opened;
  auto identity = ServerAddress::split(address);
  if (!identity) co_return;  // not an address any attempt could mend
  auto info = co_await client.get_info(rpc::current_context());
  if (!info) {
    // An answer of the wrong kind breaks the protocol: there is nothing to try again.
    if (!std::holds_alternative<rpc::CallError>(info.error())) co_return;
    co_return fail(std::nullopt, "get_info: " + rpc::to_string(info.error()));
  }
  const auto server_token = stoken(token, info->server_id, identity->domain, identity->port);
  auto joined = co_await client.join_server(rpc::current_context(), server_token, username);
  if (!joined) {
    if (!std::holds_alternative<rpc::CallError>(joined.error())) co_return;
    log_failure(*log, {Operation::join_server, ErrorCode::RPCError, address},
                "Error joining server");
    co_return fail(ErrorCode::RPCError, "join_server: " + rpc::to_string(joined.error()));
  }
  // The call itself worked by this point; an error in the inner layer is the server's own no, sent
  // with its code and `refused` set.
  if (!*joined) {
    log_failure(*log, {Operation::join_server, joined->error(), address},
                "Server refused the join: {}", to_string(joined->error()));
    co_return fail(joined->error(), std::string(to_string(joined->error())), true);
  }
  log->info("Joined server!");
  // `fail` reads `address` by reference, so this move has to stay the last step.
  sender.send(std::move(address));
}

asio::awaitable<void> remove_server_job(std::string auth_address, std::string username,
                                        std::string token, std::string domain, std::uint16_t port,
                                        Sender<RemoveServerResult> sender) {
  const job::Outcomes outcomes(job::reports_failures, job::report_on(sender));
  auto client = outcomes.take_connection(co_await VesperAuthClient::connect(auth_address));
  if (!client) co_return;
  // The answer matters only as success or failure, so its value is not kept.
  if (!outcomes.take(
          co_await client->remove_server(rpc::current_context(), username, token, domain, port))) {
    co_return;
  }
  sender.send({});
}

}  // namespace

void fetch_user_data(const asio::any_io_executor& executor, std::string auth_address,
                     std::string username, std::string token, Sender<UserDataResult> sender,
                     std::shared_ptr<void> in_flight) {
  job::spawn(executor, "fetch_user_data",
             fetch_user_data_job(std::move(auth_address), std::move(username), std::move(token),
                                 std::move(sender), std::move(in_flight)));
}

void fetch_server_data(const asio::any_io_executor& executor, Sender<ServerDataResult> sender,
                       const std::vector<std::string>& addresses, const std::string& token,
                       const std::string& username, std::uint64_t sequence) {
  // Each job gets its own copies, as the strings and the sender are needed again for the next
  // address. Three addresses give three independent results with the same sequence; an empty list
  // starts nothing and sends nothing.
  for (const auto& address : addresses)
    fetch_server(executor, address, token, username, sender, sequence);
}

void fetch_server(const asio::any_io_executor& executor, std::string address, std::string token,
                  std::string username, Sender<ServerDataResult> sender, std::uint64_t sequence) {
  job::spawn(executor, "fetch_server",
             fetch_server_job(std::move(address), std::move(token), std::move(username),
                              std::move(sender), sequence));
}

void fetch_rooms_data(const asio::any_io_executor& executor, CServer server, std::string token,
                      std::string username, Sender<RoomsDataResult> sender) {
  job::spawn(executor, "fetch_rooms_data",
             fetch_rooms_data_job(std::move(server), std::move(token), std::move(username),
                                  std::move(sender)));
}

void join_server(const asio::any_io_executor& executor, std::string address, std::string token,
                 std::string username, Sender<JoinServerResult> sender) {
  job::spawn(executor, "join_server",
             join_server_job(std::move(address), std::move(token), std::move(username),
                             std::move(sender)));
}

void remove_server(const asio::any_io_executor& executor, std::string auth_address,
                   std::string username, std::string token, std::string domain, std::uint16_t port,
                   Sender<RemoveServerResult> sender) {
  job::spawn(executor, "remove_server",
             remove_server_job(std::move(auth_address), std::move(username), std::move(token),
                               std::move(domain), port, std::move(sender)));
}

void wake_after(const asio::any_io_executor& executor, std::chrono::milliseconds delay,
                std::function<void()> wake) {
  // Calling an empty std::function would throw from the timer's handler, so no timer is armed for
  // one.
  if (!wake) return;
  // Shared with its own handler: this function returns at once, and destroying the timer would
  // cancel the wait. The handler's copy goes once it has run, and the timer with it.
  auto timer = std::make_shared<asio::steady_timer>(executor, delay);
  timer->async_wait([timer, wake = std::move(wake)](std::error_code error) {
    // An error here means the wait was cancelled, so the moment has not come. `wake` runs on the
    // executor, never inside wake_after itself, even for a delay of zero.
    if (!error) wake();
  });
}

}  // namespace vesper::app
