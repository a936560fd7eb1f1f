#pragma once
// What the lockout benchmarks measure while their load runs: a probe client that opens a fresh
// connection every 0.25 s and makes one call on it, a member whose long-kept connection polls
// every second as the client's event poller does, and the server's peak memory, each printed
// against its goal.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "bench/devserver/server_process.hpp"
#include "devserver/tests/threads.hpp"
#include "server/src/types/records.hpp"

namespace vesper::bench {

using Pool = devserver::testing::ServerLoop;

// A signed-up account that has joined the chat server, as the client holds it.
struct Member {
  std::string userid;
  std::string token;
  std::string server_token;  // for 127.0.0.1 and the chat port
  chat::User user;
};

// Signs `userid` up with the code the server prints, and joins the chat server; ends the
// benchmark (status 1) when a step fails.
Member sign_up(ServerProcess& server, Pool& pool, const std::string& userid);

struct ProbeFigures {
  std::size_t calls = 0;
  std::size_t answered = 0;  // within the probe's bound of 2 s
  std::size_t chat_calls = 0;
  std::size_t chat_answered = 0;
  double p99_ms = 0;  // of every call, an unanswered one counting as never answered
};

// Probes the services whose ports are not 0 for `length`, alternating between them: GetInfo
// for the chat server, Test for the authentication server.
ProbeFigures probe(std::uint16_t auth_port, std::uint16_t chat_port,
                   std::chrono::milliseconds length);

struct KeptFigures {
  std::size_t calls = 0;
  std::size_t failed = 0;  // a failed call ends the connection's run
  double slowest_ms = 0;
};

// A member's connection, opened once, asking for the messages since the last one it has every
// second (after each answer) until stopped.
class KeptConnection {
 public:
  KeptConnection(Pool& pool, std::uint16_t chat_port, Member member, std::int64_t position);
  ~KeptConnection();
  KeptConnection(const KeptConnection&) = delete;
  KeptConnection& operator=(const KeptConnection&) = delete;

  KeptFigures stop();

  struct State;  // shared with the polling coroutine

 private:
  std::shared_ptr<State> state_;
  std::future<void> ended_;
};

// Prints the figures of one load against the goals; true when every goal is met.
bool report(const std::string& load, const ProbeFigures& probe, const KeptFigures& kept,
            const Memory& memory, const std::string& load_note);

// The benchmarks' command line: [--seconds N] path/to/vesper-devserver [server flags...].
struct BenchArguments {
  std::vector<std::string> server_command;
  std::chrono::seconds probing{60};
};
BenchArguments parse_bench_arguments(int argc, char** argv);

}  // namespace vesper::bench
