/*
 * Forks a child process that hosts one authentication server and two chat servers, and hands their
 * addresses and tokens back to the benchmark over a pipe. The child signs up one account per chat
 * server, joins it, creates a room on each and fills only the first. It writes its three lines
 * after all of that, so the parent's blocking read doubles as the wait for readiness. The parent's
 * object owns the child from then on, and its destruction ends the servers.
 */
#include "bench/app/history_servers.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <asio/awaitable.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "auth/src/types/client.hpp"
#include "bench/app/bench_runtime.hpp"
#include "bench/message_corpus.hpp"
#include "devserver/auth_server.hpp"
#include "devserver/chat_server.hpp"
#include "rpc/envelope.hpp"
#include "server/src/types/client.hpp"
#include "shared/stoken.hpp"

namespace vesper::bench {
namespace {

using namespace std::chrono_literals;

// The limit applies to each call, and one call may cover a sender's whole share of the history.
template <class T>
T run_blocking(const asio::any_io_executor& executor, asio::awaitable<T> task) {
  return bench::run_blocking(executor, std::move(task), 600s);
}

// The servers' side: never returns. Writes "auth address\nfull token\nempty token\n" once ready.
[[noreturn]] void serve(std::size_t message_count, int ready) {
  Pool pool(2);
  std::mutex mutex;
  std::map<std::string, std::uint32_t> codes;
  devserver::AuthServerOptions auth_options;
  auth_options.listen.port = 0;
  auth_options.on_login_code = [&](const std::string& username, std::uint32_t value) {
    std::lock_guard lock(mutex);
    codes[username] = value;
  };
  auto auth = devserver::AuthServer::start(pool.executor(), auth_options);
  // A failure ends the child at once, which closes its end of the pipe; the parent sees that as
  // end of file.
  if (!auth) std::_Exit(2);
  std::vector<std::unique_ptr<devserver::ChatServer>> chats;
  for (int i = 0; i < 2; ++i) {
    devserver::ChatServerOptions options;
    options.listen.port = 0;
    options.auth_address = (*auth)->address();
    auto chat = devserver::ChatServer::start(pool.executor(), options);
    if (!chat) std::_Exit(2);
    chats.push_back(std::move(*chat));
  }

  Pool client(2);
  auto auth_client =
      run_blocking(client.executor(), auth::VesperAuthClient::connect((*auth)->address()));
  if (!auth_client) std::_Exit(2);
  const auto sign_up = [&](const std::string& name, const devserver::ChatServer& chat) {
    const std::string username = "@" + name + ":127.0.0.1";
    value_of(run_blocking(
        client.executor(),
        auth_client->create_account_flow(rpc::current_context(), username, name + "@example.com")));
    std::uint32_t code = 0;
    {
      std::lock_guard lock(mutex);
      // The account flow must have finished first: at() throws when no code was stored under this
      // username.
      code = codes.at(username);
    }
    const auto token = value_of(run_blocking(
        client.executor(), auth_client->finish_login_flow(rpc::current_context(), username, code)));
    value_of(
        run_blocking(client.executor(), auth_client->add_server(rpc::current_context(), username,
                                                                token, "127.0.0.1", chat.port())));
    return HistoryAccount{username, token};
  };
  const auto full = sign_up("full", *chats[0]);
  const auto empty = sign_up("empty", *chats[1]);

  // Account and server are paired by index, matching the sign-ups above: 0 is full, 1 is empty.
  for (std::size_t i = 0; i < 2; ++i) {
    const auto& account = i == 0 ? full : empty;
    auto chat_client =
        run_blocking(client.executor(), chat::VesperChatClient::connect(chats[i]->address()));
    if (!chat_client) std::_Exit(2);
    const auto server_token = stoken(account.token, "lobby", "127.0.0.1", chats[i]->port());
    value_of(run_blocking(
        client.executor(),
        chat_client->join_server(rpc::current_context(), server_token, account.username)));
    value_of(run_blocking(
        client.executor(),
        chat_client->create_room(rpc::current_context(), server_token, account.username,
                                 chat::Room{.id = 0, .roomid = "general"})));
    if (i != 0) continue;
    const auto author = value_of(run_blocking(
        client.executor(), chat_client->get_user(rpc::current_context(), account.username)));
    // Realistic texts; many in flight, so that filling the history takes seconds, not minutes.
    const auto corpus = bench::make_messages(message_count);
    constexpr std::size_t senders = 64;
    std::vector<std::future<void>> sent;
    for (std::size_t s = 0; s < senders; ++s) {
      auto job = [&, s]() -> asio::awaitable<bool> {
        // Each sender strides through the corpus, waiting for one answer before its next message.
        // With 1000 messages, sender 0 sends 0, 64, ... 960 (16 texts) and sender 63 sends 63,
        // 127, ... 959 (15). Senders overlap, so the room's order need not be the corpus's.
        for (std::size_t m = s; m < corpus.size(); m += senders) {
          // An entry that is not text is sent as "ok", which keeps the number of messages at the
          // corpus's size.
          const auto* text = std::get_if<chat::content::Text>(&corpus[m].data);
          chat::Message message{.id = 0,
                                .timestamp = current_time(),
                                .user = author,
                                .room = chat::Room{.id = 0, .roomid = "general"},
                                .data = chat::content::Text{text ? text->text : "ok"}};
          auto answer =
              co_await chat_client->send_message(rpc::current_context(), server_token, message);
          if (!answer || !*answer) co_return false;
        }
        co_return true;
      };
      // The copy of job matters: the coroutine reads its captures through the lambda object, and
      // the loop's own job is gone after each pass.
      sent.push_back(std::async(std::launch::async, [&, job] {
        if (!run_blocking(client.executor(), job())) std::_Exit(3);
      }));
    }
    for (auto& one : sent)
      one.get();
  }
  const std::string message = (*auth)->address() + "\n" + full.token + "\n" + empty.token + "\n";
  if (::write(ready, message.data(), message.size()) < 0) std::_Exit(2);
  // The servers live in this frame and work on the pool's threads, so it must not be left; pause
  // returns after a handled signal, hence the loop.
  for (;;)
    ::pause();
}

}  // namespace

std::optional<HistoryServers> HistoryServers::start(std::size_t message_count) {
  int ready[2];
  if (::pipe(ready) != 0) return std::nullopt;
  // Only the calling thread exists in the child, so a lock held by another thread would stay
  // locked there.
  const pid_t child = ::fork();
  if (child < 0) return std::nullopt;
  if (child == 0) {
    ::close(ready[0]);
    std::freopen("/dev/null", "w", stdout);
    serve(message_count, ready[1]);
  }
  ::close(ready[1]);
  HistoryServers servers;
  // Set before reading, so that each return below also kills and reaps the child.
  servers.process_ = child;
  std::string text;
  char buffer[4096];
  // A read may deliver part of the message; the third newline marks its end.
  while (std::count(text.begin(), text.end(), '\n') < 3) {
    const ssize_t got = ::read(ready[0], buffer, sizeof buffer);
    if (got <= 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(ready[0]);
  std::istringstream lines(text);
  std::getline(lines, servers.auth_address_);
  std::getline(lines, servers.full_.token);
  std::getline(lines, servers.empty_.token);
  servers.full_.username = "@full:127.0.0.1";
  servers.empty_.username = "@empty:127.0.0.1";
  // This token comes last, so it stays empty if the child ended before reporting.
  if (servers.empty_.token.empty()) return std::nullopt;
  return servers;
}

HistoryServers::HistoryServers(HistoryServers&& other) noexcept
    : process_(std::exchange(other.process_, -1)),
      auth_address_(std::move(other.auth_address_)),
      full_(std::move(other.full_)),
      empty_(std::move(other.empty_)) {}

HistoryServers::~HistoryServers() {
  // The guard is vital: kill with -1 would signal every process the user may signal.
  if (process_ <= 0) return;
  ::kill(process_, SIGKILL);
  ::waitpid(process_, nullptr, 0);
}

}  // namespace vesper::bench
