// What a signed-in client costs while nothing happens, against the floor of the same polls made
// raw. One process (forked before any thread starts) runs an authentication server and N chat
// servers on loopback, signs an account up and joins it to all of them. This process then runs
// the client core as the program does (jobs on the program's task runtime, the frame step once
// per wake of the window, the log on standard output) and reads, while it idles, its processor
// time (getrusage) and the context switches of all its threads from
// /proc/self/task/*/status. With the client gone it makes the same N polls a second raw: one
// thread, one connection per server, the request written and its answer frame read without
// decoding, a second's pause after each answer, as a poller paces itself.
//
//   bench_idle_servers [servers=20] [seconds=60] [quiet|log] >/dev/null
//
// Figures go to standard error; a poll is one question to one server, N a second.

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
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
#include "bench/machine.hpp"
#include "devserver/auth_server.hpp"
#include "devserver/chat_server.hpp"
#include "rpc/connect.hpp"
#include "rpc/envelope.hpp"
#include "rpc/frame.hpp"
#include "server/src/types/client.hpp"
#include "shared/stoken.hpp"
#include "src/app/vesper_app.hpp"
#include "src/main/task_runtime.hpp"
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

// The servers' side: never returns. Writes "auth address\ntoken\nusername\nport port ...\n" once
// ready.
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
  std::string ports;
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
    ports += std::to_string(chat->port()) + " ";
  }
  const std::string message =
      (*auth)->address() + "\n" + token + "\n" + username + "\n" + ports + "\n";
  if (::write(ready, message.data(), message.size()) < 0) std::_Exit(2);
  for (;;)
    ::pause();
}

// User and system time of this process so far, as the scheduler measures it (to the
// microsecond, where /proc/self/stat counts in ticks of 10 ms).
std::chrono::duration<double> processor_time() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& time) {
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
  };
  return std::chrono::duration<double>(seconds(usage.ru_utime) + seconds(usage.ru_stime));
}

// Voluntary and involuntary context switches of all this process's threads so far.
unsigned long long context_switches() {
  unsigned long long total = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream status(task.path() / "status");
    for (std::string line; std::getline(status, line);) {
      if (line.starts_with("voluntary_ctxt_switches:") ||
          line.starts_with("nonvoluntary_ctxt_switches:")) {
        total += std::stoull(line.substr(line.find(':') + 1));
      }
    }
  }
  return total;
}

// What one measured stretch of idling cost.
struct Idle {
  double seconds = 0;
  double core_share = 0;  // processor time over elapsed time
  double polls = 0;       // questions asked in the stretch, one a second per server
  unsigned long long switches = 0;

  double switches_a_poll() const { return polls > 0 ? static_cast<double>(switches) / polls : 0; }
};

// Runs `idle` for `seconds` and measures the process meanwhile.
template <class IdleFor>
Idle measure(int servers, int seconds, IdleFor idle) {
  const auto used_before = processor_time();
  const auto switches_before = context_switches();
  const auto started = std::chrono::steady_clock::now();
  idle(started + std::chrono::seconds(seconds));
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started;
  const auto switches = context_switches() - switches_before;
  const auto used = processor_time() - used_before;
  return {elapsed.count(), used.count() / elapsed.count(), servers * elapsed.count(), switches};
}

// The raw floor's poller of one server: the request bytes of get_messages_since written, the
// answer frame read whole and not decoded, then a second's pause.
asio::awaitable<void> raw_poll(std::uint16_t port, std::string token, std::string username,
                               int& failures) {
  constexpr auto as_tuple = asio::experimental::as_tuple(asio::use_awaitable);
  auto socket = co_await rpc::connect("127.0.0.1:" + std::to_string(port));
  if (!socket) {
    ++failures;
    co_return;
  }
  const chat::VesperChatRequest request{
      chat::requests::GetMessagesSince{stoken(token, "lobby", "127.0.0.1", port), username, 0}};
  asio::steady_timer pause(socket->get_executor());
  rpc::FrameDecoder decoder;
  std::string out;
  for (std::uint64_t id = 0;; ++id) {
    out.clear();
    rpc::FrameWriter frame(out);
    rpc::write_request_payload(out, rpc::current_context(), id, request, rpc::WallClock::now());
    (void)frame.finish();
    auto [write_error, written] = co_await asio::async_write(*socket, asio::buffer(out), as_tuple);
    if (write_error) {
      ++failures;
      co_return;
    }
    bool answered = false;
    while (!answered) {
      const auto space = decoder.prepare(4096);
      auto [read_error, received] =
          co_await socket->async_read_some(asio::buffer(space.data(), space.size()), as_tuple);
      if (read_error) {
        ++failures;
        co_return;
      }
      decoder.commit(received);
      while (decoder.next())
        answered = true;
    }
    pause.expires_after(1s);
    co_await pause.async_wait(as_tuple);
  }
}

void print(const char* what, const Idle& idle) {
  std::fprintf(stderr, "%-28s %.3f %% of one core, %5.2f context switches a poll (%llu in %.0f)\n",
               what, 100.0 * idle.core_share, idle.switches_a_poll(), idle.switches, idle.polls);
}

}  // namespace

int main(int argc, char** argv) {
  const int servers = argc > 1 ? std::atoi(argv[1]) : 20;
  const int seconds = argc > 2 ? std::atoi(argv[2]) : 60;

  const ServersChild child([servers](int ready) { serve(servers, ready); }, 4);
  const std::string auth_address = child.line(0), token = child.line(1), username = child.line(2);
  std::vector<std::uint16_t> ports;
  {
    std::istringstream words(child.line(3));
    for (unsigned port = 0; words >> port;)
      ports.push_back(static_cast<std::uint16_t>(port));
  }
  if (ports.size() != static_cast<std::size_t>(servers)) {
    std::cerr << "the servers did not start (" << child.line(0) << "|" << child.line(2) << "|"
              << child.line(3) << ")\n";
    return 1;
  }

  shell::install_log_sink(false);
  // "quiet" as a third argument: only warnings and errors, to tell the log's share.
  if (argc > 3 && std::string(argv[3]) == "quiet") spdlog::set_level(spdlog::level::warn);

  std::fprintf(stderr, "machine: %s\n", bench::machine_line().c_str());
  Idle client;
  std::uint64_t wakes = 0;
  std::uint64_t frames_idle = 0;
  {
    auto runtime = TaskRuntime::start();
    if (!runtime) {
      std::cerr << "the runtime did not start: " << runtime.error() << "\n";
      return 1;
    }
    std::mutex mutex;
    std::condition_variable woken_signal;
    bool woken = false;
    const auto wake = [&] {
      std::lock_guard lock(mutex);
      woken = true;
      ++wakes;
      woken_signal.notify_all();
    };
    app::VesperApp application(app::Runtime{runtime->executor(), wake});
    application.saved_auth_address = auth_address;
    application.saved_token = token;
    application.saved_username = username;
    std::uint64_t frames = 0;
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

    const auto wakes_before = wakes;
    const auto frames_before = frames;
    client = measure(servers, seconds, [&](std::chrono::steady_clock::time_point until) {
      frames_until(until, [] { return false; });
    });
    wakes -= wakes_before;
    frames_idle = frames - frames_before;
  }  // the application stops its pollers, then the runtime drops what is left

  Idle raw;
  int failures = 0;
  {
    asio::io_context io(1);
    for (const auto port : ports)
      asio::co_spawn(io, raw_poll(port, token, username, failures), asio::detached);
    std::thread polling([&] { io.run(); });
    std::this_thread::sleep_for(2s);  // connected and past the first answers
    raw = measure(servers, seconds, [](auto until) { std::this_thread::sleep_until(until); });
    io.stop();
    polling.join();
  }
  if (failures != 0) {
    std::cerr << "the raw polls failed " << failures << " times\n";
    return 1;
  }

  std::fprintf(stderr, "%d joined servers, idle for %.1f s; %.2f wakes and %.2f frames a second\n",
               servers, client.seconds, static_cast<double>(wakes) / client.seconds,
               static_cast<double>(frames_idle) / client.seconds);
  print("client:", client);
  print("raw floor, the same polls:", raw);
  std::fprintf(stderr, "client / raw floor: %.2f x the processor time, %.2f x the switches\n",
               client.core_share / raw.core_share,
               raw.switches > 0
                   ? static_cast<double>(client.switches) / static_cast<double>(raw.switches)
                   : 0.0);
  return 0;
}
