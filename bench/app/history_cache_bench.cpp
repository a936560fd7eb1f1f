// Fast history against the development servers on loopback: one process (forked before any thread
// starts) runs an authentication server and two chat servers, one holding a long history (100 000
// messages unless told otherwise) and one holding none, each joined by an account of its own; this
// process runs the client core as the program does (jobs on one worker per core, the frame step
// once per wake of the window) and measures
//   - catch-up: a start with no cache until the whole history is held, without and with the cache
//     keeping it (and then until the cache holds it all), and the resident memory the first
//     catch-up added against the history's JSON;
//   - the cache's bytes per message against the message's JSON;
//   - a start with the cached history until all of it is shown, against a start of the account
//     with an empty history until its server is listed and polled.
//
//   bench_history_cache [messages=100000] [runs=5] >/dev/null
//
// Figures go to standard error.
//
//   bench_history_cache --serve [messages=100000]
//
// runs only the servers, in this process, for a benchmark that starts the program against them:
// once the history is in place it writes the authentication server's address and the tokens of
// "@full:127.0.0.1" and "@empty:127.0.0.1", a line each, to standard output, then serves until it
// is killed or its parent ends.

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <asio/co_spawn.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <future>
#include <iostream>
#include <map>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "auth/src/types/client.hpp"
#include "bench/app/bench_runtime.hpp"
#include "bench/app/resident_memory.hpp"
#include "bench/app/servers_child.hpp"
#include "bench/message_corpus.hpp"
#include "bench/processor_flags.hpp"
#include "devserver/auth_server.hpp"
#include "devserver/chat_server.hpp"
#include "json/writer.hpp"
#include "rpc/envelope.hpp"
#include "server/src/types/client.hpp"
#include "shared/stoken.hpp"
#include "src/app/history_cache.hpp"
#include "src/app/history_store.hpp"
#include "src/app/vesper_app.hpp"
#include "src/shell/log_sink.hpp"

namespace {

using namespace vesper;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

using bench::Pool;
using bench::ServersChild;
using bench::value_of;

template <class T>
T run_blocking(const asio::any_io_executor& executor, asio::awaitable<T> task) {
  return bench::run_blocking(executor, std::move(task), 600s);
}

struct Account {
  std::string username;
  std::string token;
};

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
  if (!auth) std::_Exit(2);
  const auto chats = bench::start_chat_servers(pool.executor(), (*auth)->address(), 2);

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
      code = codes.at(username);
    }
    const auto token = value_of(run_blocking(
        client.executor(), auth_client->finish_login_flow(rpc::current_context(), username, code)));
    value_of(
        run_blocking(client.executor(), auth_client->add_server(rpc::current_context(), username,
                                                                token, "127.0.0.1", chat.port())));
    return Account{username, token};
  };
  const auto full = sign_up("full", *chats[0]);
  const auto empty = sign_up("empty", *chats[1]);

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
        for (std::size_t m = s; m < corpus.size(); m += senders) {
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
      sent.push_back(std::async(std::launch::async, [&, job] {
        if (!run_blocking(client.executor(), job())) std::_Exit(3);
      }));
    }
    for (auto& one : sent)
      one.get();
  }
  const std::string message = (*auth)->address() + "\n" + full.token + "\n" + empty.token + "\n";
  if (::write(ready, message.data(), message.size()) < 0) std::_Exit(2);
  for (;;)
    ::pause();
}

struct Setup {
  std::string auth_address;
  Account full;
  Account empty;
};

// The window shell's loop around one application: a frame whenever something wakes it, and, as the
// shell settles its layout, two more right after each wake. What wakes it is shared with the jobs,
// which may still call it after the window is gone.
class Window {
 public:
  static constexpr int settle_frames = 2;

  Window(Pool& runtime, const Setup& setup, const Account& account, fs::path cache_folder)
      : signal_(std::make_shared<Signal>()),
        application_(app::Runtime{runtime.executor(), [signal = signal_] { signal->wake(); }}) {
    application_.preferences.fast_history = true;
    application_.history_folder = std::move(cache_folder);
    application_.saved_auth_address = setup.auth_address;
    application_.saved_token = account.token;
    application_.saved_username = account.username;
  }

  // Seconds from now until `done` holds after a frame; negative when `bound` passed first.
  template <class Done>
  double seconds_until(Done done, std::chrono::seconds bound = 120s) {
    const auto started = Clock::now();
    const auto until = started + bound;
    int frames_to_settle = settle_frames;
    for (;;) {
      application_.step();
      if (done(application_)) return std::chrono::duration<double>(Clock::now() - started).count();
      if (Clock::now() >= until) return -1;
      if (frames_to_settle > 0) {
        --frames_to_settle;
        continue;
      }
      signal_->wait_until(until);
      frames_to_settle = settle_frames;
    }
  }

  app::VesperApp& application() { return application_; }

 private:
  struct Signal {
    std::mutex mutex;
    std::condition_variable woken_signal;
    bool woken = false;
    void wake() {
      std::lock_guard lock(mutex);
      woken = true;
      woken_signal.notify_all();
    }
    void wait_until(Clock::time_point until) {
      std::unique_lock lock(mutex);
      woken_signal.wait_until(lock, until, [&] { return woken; });
      woken = false;
    }
  };
  std::shared_ptr<Signal> signal_;
  app::VesperApp application_;
};

std::size_t held(const app::VesperApp& application) {
  if (!application.active_servers || application.active_servers->empty()) return 0;
  return application.active_servers->front().messages.size();
}

bool listed_and_polled(const app::VesperApp& application) {
  return application.active_servers && application.active_servers->size() == 1 &&
         application.event_pollers.size() == 1;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

std::optional<app::ServerHistory> kept(const fs::path& file) {
  if (!fs::exists(file)) return std::nullopt;
  auto store = app::HistoryStore::open(file);
  if (!store) return std::nullopt;
  auto servers = store->load();
  if (servers.empty()) return std::nullopt;
  return std::move(servers.front());
}

int measure(const Setup& setup, std::size_t count, int runs) {
  const unsigned workers = std::max(1u, std::thread::hardware_concurrency());
  Pool runtime(workers);
  std::string folder_pattern = (fs::temp_directory_path() / "vesper-history-bench-XXXXXX").string();
  if (!::mkdtemp(folder_pattern.data())) return 1;
  const fs::path temp = folder_pattern;
  const fs::path folder = temp / "Vesper";
  const auto full_file = app::history_file(folder, setup.auth_address, setup.full.username);
  const auto all_held = [count](const app::VesperApp& a) { return held(a) == count; };

  std::fprintf(stderr, "processor flags: %s\n", bench::vector_flags().c_str());

  // Catch-up without a cache, as a start with Fast history on but nothing kept yet. The first
  // run's growth of the resident set is what holding the history takes (later runs reuse the
  // pages it freed).
  std::vector<double> catch_up;
  std::size_t resident_growth = 0;
  for (int run = 0; run < runs; ++run) {
    const auto resident_before = bench::resident_bytes();
    Window window(runtime, setup, setup.full, {});
    catch_up.push_back(window.seconds_until(all_held));
    if (run == 0)
      resident_growth = std::max(bench::resident_bytes(), resident_before) - resident_before;
  }
  std::fprintf(stderr,
               "catch-up of %zu messages, no cache: %.2f s (median of %d; goal for "
               "1 000 000: <= 3 s)\n",
               count, median(catch_up), runs);

  // Catch-up while the cache keeps it, then until the cache holds it all.
  types::HeldMessages received;
  {
    Window window(runtime, setup, setup.full, folder);
    const auto shown = window.seconds_until(all_held);
    const auto started = Clock::now();
    while (true) {
      const auto found = kept(full_file);
      if (found && found->messages.size() == count) break;
      if (Clock::now() - started > 120s) {
        std::fprintf(stderr, "the cache did not catch up\n");
        return 1;
      }
      std::this_thread::sleep_for(20ms);  // a benchmark's poll of the file, not a test's wait
    }
    const double kept_after = shown + std::chrono::duration<double>(Clock::now() - started).count();
    std::fprintf(stderr,
                 "catch-up with the cache keeping it: all shown after %.2f s, all kept after "
                 "%.2f s (at most 20 ms late)\n",
                 shown, kept_after);
    received = window.application().active_servers->front().messages;
  }

  // Bytes per message: the file once its journal is folded in, against each message's JSON.
  {
    auto store = app::HistoryStore::open(full_file);
    if (!store) return 1;
    store->database().execute("PRAGMA wal_checkpoint(TRUNCATE)");
  }
  std::size_t json_bytes = 0;
  for (const auto& message : received) {
    std::string text;
    json::Writer writer(text);
    json::write(writer, types::to_message(message));
    json_bytes += text.size();
  }
  const auto file_bytes = fs::file_size(full_file);
  const double per_message = static_cast<double>(file_bytes) / static_cast<double>(count);
  const double json_per_message = static_cast<double>(json_bytes) / static_cast<double>(count);
  std::fprintf(stderr,
               "cache: %ju bytes for %zu messages, %.1f bytes a message; JSON %.1f bytes a "
               "message; ratio %.2f (goal <= 1.5)\n",
               static_cast<std::uintmax_t>(file_bytes), count, per_message, json_per_message,
               per_message / json_per_message);
  std::fprintf(stderr,
               "resident memory the first catch-up added: %.1f bytes a message; ratio to the "
               "JSON %.2f (goal <= 0.6)\n",
               static_cast<double>(resident_growth) / static_cast<double>(count),
               static_cast<double>(resident_growth) / static_cast<double>(json_bytes));

  // Reading the file alone, by one connection and by as many as the writer uses at sign-in.
  for (const unsigned readers : {1u, app::HistoryCache::readers()}) {
    std::vector<double> reads;
    for (int run = 0; run < runs; ++run) {
      const auto started = Clock::now();
      auto store = app::HistoryStore::open(full_file);
      if (!store) return 1;
      const auto servers = store->load(readers);
      reads.push_back(std::chrono::duration<double>(Clock::now() - started).count());
      if (servers.empty() || servers.front().messages.size() != count) return 1;
    }
    std::fprintf(stderr,
                 "reading the cache's %zu messages with %u reader(s): %.1f ms (median of %d)\n",
                 count, readers, 1000 * median(reads), runs);
  }

  // Starts side by side: the account with the cached history, the account with none.
  std::vector<double> cached, empty;
  for (int run = 0; run < runs; ++run) {
    {
      Window window(runtime, setup, setup.empty, folder);
      empty.push_back(window.seconds_until(listed_and_polled));
    }
    {
      Window window(runtime, setup, setup.full, folder);
      cached.push_back(window.seconds_until(
          [&](const app::VesperApp& a) { return all_held(a) && listed_and_polled(a); }));
    }
  }
  std::fprintf(stderr,
               "start with %zu cached messages, until all shown: %.1f ms; start with an empty "
               "history, until listed and polled: %.1f ms; ratio %.2f (goal <= 1.1; medians of "
               "%d)\n",
               count, 1000 * median(cached), 1000 * median(empty), median(cached) / median(empty),
               runs);
  std::error_code ignored;
  fs::remove_all(temp, ignored);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // The servers alone, for bench_history_window.
  if (argc > 1 && std::string_view(argv[1]) == "--serve") {
    const std::size_t count = argc > 2 ? static_cast<std::size_t>(std::atol(argv[2])) : 100000;
    // Never outlives the benchmark that started it.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    const int ready = ::dup(STDOUT_FILENO);
    std::freopen("/dev/null", "w", stdout);
    serve(count, ready);
  }
  const std::size_t count = argc > 1 ? static_cast<std::size_t>(std::atol(argv[1])) : 100000;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 5;

  const ServersChild servers([count](int ready) { serve(count, ready); }, 3);
  Setup setup;
  setup.auth_address = servers.line(0);
  setup.full.token = servers.line(1);
  setup.empty.token = servers.line(2);
  setup.full.username = "@full:127.0.0.1";
  setup.empty.username = "@empty:127.0.0.1";
  if (setup.empty.token.empty()) {
    std::cerr << "the servers did not start\n";
    return 1;
  }
  shell::install_log_sink(false);
  return measure(setup, count, runs);
}
