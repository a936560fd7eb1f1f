// What a signed-in client costs while nothing happens: one process (forked before any thread
// starts) runs an authentication server and N chat servers on loopback, signs an account up and
// joins it to all of them; this process runs the client core as the program does (jobs on a pool
// of one worker per core, the frame step once per wake of the window, the log on standard output)
// and reads its own processor time from /proc/self/stat while it idles.
//
//   bench_idle_servers [servers=20] [seconds=30] [quiet|log] [workers] >/dev/null
//
// Figures go to standard error.

#include <unistd.h>

#include <algorithm>
#include <asio/co_spawn.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <future>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "auth/src/types/client.hpp"
#include "bench/app/bench_runtime.hpp"
#include "bench/app/servers_child.hpp"
#include "devserver/auth_server.hpp"
#include "devserver/chat_server.hpp"
#include "rpc/envelope.hpp"
#include "server/src/types/client.hpp"
#include "shared/stoken.hpp"
#include "src/app/vesper_app.hpp"
#include "src/shell/log_sink.hpp"

namespace {

using namespace vesper;
using namespace std::chrono_literals;

using bench::Pool;
using bench::ServersChild;
using bench::value_of;

template <class T>
T run_blocking(const asio::any_io_executor& executor, asio::awaitable<T> task) {
  return bench::run_blocking(executor, std::move(task), 20s);
}

// The servers' side: never returns. Writes "auth address\ntoken\nusername\n" once ready.
[[noreturn]] void serve(int servers, int ready) {
  Pool pool(2);
  std::promise<std::uint32_t> code;
  devserver::AuthServerOptions auth_options;
  auth_options.listen.port = 0;
  auth_options.on_login_code = [&code](const std::string&, std::uint32_t value) {
    code.set_value(value);
  };
  auto auth = devserver::AuthServer::start(pool.executor(), auth_options);
  if (!auth) std::_Exit(2);
  const auto chats = bench::start_chat_servers(pool.executor(), (*auth)->address(), servers);

  Pool client(1);
  const std::string username = "@bench:127.0.0.1";
  auto auth_client =
      run_blocking(client.executor(), auth::VesperAuthClient::connect((*auth)->address()));
  if (!auth_client) std::_Exit(2);
  value_of(run_blocking(client.executor(), auth_client->create_account_flow(
                                               rpc::current_context(), username, "b@example.com")));
  const auto token = value_of(run_blocking(
      client.executor(),
      auth_client->finish_login_flow(rpc::current_context(), username, code.get_future().get())));
  for (const auto& chat : chats) {
    value_of(
        run_blocking(client.executor(), auth_client->add_server(rpc::current_context(), username,
                                                                token, "127.0.0.1", chat->port())));
    auto chat_client =
        run_blocking(client.executor(), chat::VesperChatClient::connect(chat->address()));
    if (!chat_client) std::_Exit(2);
    value_of(run_blocking(
        client.executor(),
        chat_client->join_server(rpc::current_context(),
                                 stoken(token, "lobby", "127.0.0.1", chat->port()), username)));
  }
  const std::string message = (*auth)->address() + "\n" + token + "\n" + username + "\n";
  if (::write(ready, message.data(), message.size()) < 0) std::_Exit(2);
  for (;;)
    ::pause();
}

// User and system time of this process so far.
std::chrono::duration<double> processor_time() {
  std::ifstream stat("/proc/self/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  unsigned long long user = 0, system = 0;
  for (int i = 3; i <= 15; ++i) {
    fields >> field;
    if (i == 14) user = std::stoull(field);
    if (i == 15) system = std::stoull(field);
  }
  return std::chrono::duration<double>(static_cast<double>(user + system) /
                                       static_cast<double>(::sysconf(_SC_CLK_TCK)));
}

}  // namespace

int main(int argc, char** argv) {
  const int servers = argc > 1 ? std::atoi(argv[1]) : 20;
  const int seconds = argc > 2 ? std::atoi(argv[2]) : 30;

  const ServersChild child([servers](int ready) { serve(servers, ready); }, 3);
  const std::string auth_address = child.line(0), token = child.line(1), username = child.line(2);
  if (username.empty()) {
    std::cerr << "the servers did not start\n";
    return 1;
  }

  shell::install_log_sink(false);
  // "quiet" as a third argument: only warnings and errors, to tell the log's share.
  if (argc > 3 && std::string(argv[3]) == "quiet") spdlog::set_level(spdlog::level::warn);
  // A fourth argument sets the number of workers (the program runs one per core).
  const unsigned workers = argc > 4 ? static_cast<unsigned>(std::atoi(argv[4]))
                                    : std::max(1u, std::thread::hardware_concurrency());
  Pool runtime(workers);
  std::mutex mutex;
  std::condition_variable woken_signal;
  bool woken = false;
  std::uint64_t wakes = 0;
  const auto wake = [&] {
    std::lock_guard lock(mutex);
    woken = true;
    ++wakes;
    woken_signal.notify_all();
  };
  std::uint64_t frames = 0;
  {
    app::VesperApp application(app::Runtime{runtime.executor(), wake});
    application.saved_auth_address = auth_address;
    application.saved_token = token;
    application.saved_username = username;
    // The window's loop: a frame whenever something wakes it, never otherwise.
    const auto frames_until = [&](std::chrono::steady_clock::time_point until, auto done) {
      for (;;) {
        application.step();
        ++frames;
        if (done() || std::chrono::steady_clock::now() >= until) return done();
        std::unique_lock lock(mutex);
        woken_signal.wait_until(lock, until, [&] { return woken; });
        woken = false;
      }
    };
    const auto listed = [&] {
      return application.active_servers &&
             application.active_servers->size() == static_cast<std::size_t>(servers) &&
             application.event_pollers.size() == static_cast<std::size_t>(servers);
    };
    if (!frames_until(std::chrono::steady_clock::now() + 30s, listed)) {
      std::cerr << "the servers were not listed\n";
      return 1;
    }
    // Let the pollers' first answers settle.
    frames_until(std::chrono::steady_clock::now() + 2s, [] { return false; });

    const auto frames_before = frames;
    const auto wakes_before = wakes;
    const auto used_before = processor_time();
    const auto started = std::chrono::steady_clock::now();
    frames_until(started + std::chrono::seconds(seconds), [] { return false; });
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started;
    const auto used = processor_time() - used_before;
    std::fprintf(stderr,
                 "%d joined servers, idle for %.1f s: %.3f %% of one core; %.2f wakes and %.2f "
                 "frames a second\n",
                 servers, elapsed.count(), 100.0 * used.count() / elapsed.count(),
                 static_cast<double>(wakes - wakes_before) / elapsed.count(),
                 static_cast<double>(frames - frames_before) / elapsed.count());
  }
  return 0;
}
