#include "lockout_probe.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <asio/experimental/as_tuple.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <thread>

#include "auth/src/types/client.hpp"
#include "server/src/types/client.hpp"
#include "shared/log.hpp"
#include "shared/stoken.hpp"

namespace vesper::bench {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

[[noreturn]] void fail_setup(const std::string& step) {
  std::fprintf(stderr, "setting up the load failed: %s\n", step.c_str());
  std::exit(1);
}

template <class T>
T value_of(rpc::Operation<tl::expected<T, ErrorCode>> answer, const std::string& step) {
  if (!answer) fail_setup(step + ": " + rpc::to_string(answer.error()));
  if (!*answer) fail_setup(step + ": " + std::string(to_string(answer->error())));
  if constexpr (!std::is_void_v<T>) return std::move(**answer);
}

double milliseconds(Clock::duration length) {
  return std::chrono::duration<double, std::milli>(length).count();
}

// One call on a fresh connection: connect, send `request`, read one whole answer frame and check
// it is a success. The time it took, or nothing when it failed or took longer than `bound`.
std::optional<Clock::duration> fresh_call(std::uint16_t port, const std::string& request,
                                          Clock::duration bound) {
  const auto start = Clock::now();
  const auto deadline = start + bound;
  const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
  if (socket < 0) return std::nullopt;
  const auto wait_for = [&](short events) {
    for (;;) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left <= 0ms) return false;
      pollfd watched{socket, events, 0};
      const int ready = ::poll(&watched, 1, static_cast<int>(left.count()) + 1);
      if (ready > 0) return true;
      if (ready < 0 && errno != EINTR) return false;
    }
  };
  const auto result = [&]() -> std::optional<Clock::duration> {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      if (errno != EINPROGRESS || !wait_for(POLLOUT)) return std::nullopt;
      int error = 0;
      socklen_t length = sizeof error;
      ::getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &length);
      if (error != 0) return std::nullopt;
    }
    const int on = 1;
    ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    if (::send(socket, request.data(), request.size(), MSG_NOSIGNAL) !=
        static_cast<ssize_t>(request.size())) {
      return std::nullopt;
    }
    std::string answer;
    char buffer[4096];
    for (;;) {
      if (answer.size() >= 4) {
        const auto* header = reinterpret_cast<const unsigned char*>(answer.data());
        const std::size_t length =
            (std::size_t{header[0]} << 24) | (header[1] << 16) | (header[2] << 8) | header[3];
        if (answer.size() >= 4 + length) break;
      }
      if (!wait_for(POLLIN)) return std::nullopt;
      const ssize_t got = ::recv(socket, buffer, sizeof buffer, 0);
      if (got <= 0) {
        if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        return std::nullopt;
      }
      answer.append(buffer, static_cast<std::size_t>(got));
    }
    if (answer.find(R"("message":{"Ok":)") == std::string::npos) return std::nullopt;
    return Clock::now() - start;
  }();
  ::close(socket);
  return result;
}

}  // namespace

Member sign_up(ServerProcess& server, Pool& pool, const std::string& userid) {
  const auto executor = pool.executor();
  const auto auth_address = "127.0.0.1:" + std::to_string(server.auth_port());
  auto auth =
      devserver::testing::run_blocking(executor, auth::VesperAuthClient::connect(auth_address));
  if (!auth) fail_setup("connecting to the authentication server: " + auth.error());
  const std::string email = userid.substr(1, userid.find(':') - 1) + "@example.com";
  value_of(devserver::testing::run_blocking(
               executor, auth->create_account_flow(rpc::current_context(), userid, email)),
           "signing up");
  const auto code = server.login_code(userid);
  if (!code) fail_setup("the server printed no login code for " + userid);
  Member member;
  member.userid = userid;
  member.token =
      value_of(devserver::testing::run_blocking(
                   executor, auth->finish_login_flow(rpc::current_context(), userid, *code)),
               "signing in");
  member.server_token = stoken(member.token, "lobby", "127.0.0.1", server.chat_port());
  auto chat = devserver::testing::run_blocking(
      executor, chat::VesperChatClient::connect("127.0.0.1:" + std::to_string(server.chat_port())));
  if (!chat) fail_setup("connecting to the chat server: " + chat.error());
  member.user = value_of(
      devserver::testing::run_blocking(
          executor, chat->join_server(rpc::current_context(), member.server_token, userid)),
      "joining the chat server");
  return member;
}

ProbeFigures probe(std::uint16_t auth_port, std::uint16_t chat_port,
                   std::chrono::milliseconds length) {
  const std::string get_info = request_frame(1, R"({"GetInfo":{}})");
  const std::string test = request_frame(1, R"({"Test":{"name":"probe"}})");
  constexpr auto interval = 250ms;
  constexpr auto bound = 2s;

  std::mutex mutex;
  std::vector<Clock::duration> times;  // Clock::duration::max() for a call not answered
  ProbeFigures figures;
  std::vector<std::thread> calls;
  const auto start = Clock::now();
  for (std::size_t i = 0; start + i * interval < start + length; ++i) {
    std::this_thread::sleep_until(start + i * interval);
    const bool to_chat = chat_port != 0 && (auth_port == 0 || i % 2 == 0);
    calls.emplace_back([&, to_chat] {
      const auto took =
          fresh_call(to_chat ? chat_port : auth_port, to_chat ? get_info : test, bound);
      std::lock_guard lock(mutex);
      times.push_back(took.value_or(Clock::duration::max()));
      ++figures.calls;
      if (took) ++figures.answered;
      if (to_chat) {
        ++figures.chat_calls;
        if (took) ++figures.chat_answered;
      }
    });
  }
  for (auto& call : calls)
    call.join();
  std::sort(times.begin(), times.end());
  if (!times.empty()) {
    const auto at =
        static_cast<std::size_t>(std::ceil(0.99 * static_cast<double>(times.size()))) - 1;
    figures.p99_ms = times[at] == Clock::duration::max() ? std::numeric_limits<double>::infinity()
                                                         : milliseconds(times[at]);
  }
  return figures;
}

struct KeptConnection::State {
  std::atomic<bool> stop{false};
  std::mutex mutex;
  KeptFigures figures;
};

namespace {

asio::awaitable<void> keep_polling(std::shared_ptr<KeptConnection::State> state,
                                   chat::VesperChatClient client, Member member,
                                   std::int64_t position) {
  asio::steady_timer pause(co_await asio::this_coro::executor);
  while (!state->stop) {
    const auto start = Clock::now();
    auto answer = co_await client.get_messages_since(rpc::current_context(), member.server_token,
                                                     member.userid, position);
    const auto took = milliseconds(Clock::now() - start);
    {
      std::lock_guard lock(state->mutex);
      ++state->figures.calls;
      state->figures.slowest_ms = std::max(state->figures.slowest_ms, took);
      if (!answer || !*answer) {
        ++state->figures.failed;
        co_return;
      }
    }
    if (!(*answer)->empty()) position = (*answer)->back().id;
    pause.expires_after(1s);
    co_await pause.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
  }
}

}  // namespace

KeptConnection::KeptConnection(Pool& pool, std::uint16_t chat_port, Member member,
                               std::int64_t position)
    : state_(std::make_shared<State>()) {
  auto client = devserver::testing::run_blocking(
      pool.executor(), chat::VesperChatClient::connect("127.0.0.1:" + std::to_string(chat_port)));
  if (!client) fail_setup("opening the long-kept connection: " + client.error());
  auto ended = std::make_shared<std::promise<void>>();
  ended_ = ended->get_future();
  asio::co_spawn(pool.executor(),
                 keep_polling(state_, std::move(*client), std::move(member), position),
                 [ended](std::exception_ptr) { ended->set_value(); });
}

KeptConnection::~KeptConnection() {
  state_->stop = true;
  if (ended_.valid()) ended_.wait();
}

KeptFigures KeptConnection::stop() {
  state_->stop = true;
  ended_.wait();
  std::lock_guard lock(state_->mutex);
  return state_->figures;
}

bool report(const std::string& load, const ProbeFigures& probe, const KeptFigures& kept,
            const Memory& memory, const std::string& load_note) {
  const double share =
      probe.calls == 0 ? 0 : 100.0 * static_cast<double>(probe.answered) / probe.calls;
  const bool share_met = share >= 99;
  const bool p99_met = probe.p99_ms <= 100;
  const bool kept_met = kept.calls > 0 && kept.failed == 0;
  const bool memory_met = memory.peak_mib < 512;
  const auto verdict = [](bool met) { return met ? "met" : "MISSED"; };
  std::printf("%s\n", load.c_str());
  std::printf("  fresh calls answered  %zu of %zu (%.1f %%; chat %zu of %zu)  goal >= 99 %%: %s\n",
              probe.answered, probe.calls, share, probe.chat_answered, probe.chat_calls,
              verdict(share_met));
  std::printf("  p99 of fresh calls    %.1f ms  goal <= 100 ms: %s\n", probe.p99_ms,
              verdict(p99_met));
  std::printf(
      "  long-kept connection  %zu calls, %zu failed, slowest %.1f ms  goal keeps working: %s\n",
      kept.calls, kept.failed, kept.slowest_ms, verdict(kept_met));
  std::printf("  server memory         peak %.1f MiB, now %.1f MiB  goal < 512 MiB: %s\n",
              memory.peak_mib, memory.resident_mib, verdict(memory_met));
  if (!load_note.empty()) std::printf("  load                  %s\n", load_note.c_str());
  std::fflush(stdout);
  return share_met && p99_met && kept_met && memory_met;
}

BenchArguments parse_bench_arguments(int argc, char** argv) {
  BenchArguments arguments;
  int i = 1;
  if (i + 1 < argc && std::string(argv[i]) == "--seconds") {
    arguments.probing = std::chrono::seconds(std::atoi(argv[i + 1]));
    i += 2;
  }
  if (i >= argc) {
    std::fprintf(stderr, "usage: %s [--seconds N] path/to/vesper-devserver [server flags...]\n",
                 argv[0]);
    std::exit(2);
  }
  arguments.server_command.assign(argv + i, argv + argc);
  raise_descriptor_limit();
  // The set-up calls and the long-kept connection's would fill the figures with a line a step.
  spdlog::set_level(spdlog::level::warn);
  vesper::log::get("vesper_rpc::client")->set_level(spdlog::level::warn);
  return arguments;
}

}  // namespace vesper::bench
