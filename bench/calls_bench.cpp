// Calls per second on one connection: the typed client (VesperChatClient::get_info through the
// connection driver) against a raw client that writes the same request bytes and counts the
// answer frames without decoding them, both against one loopback server, in one run.

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>
#include <charconv>
#include <chrono>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "bench/machine.hpp"
#include "json/document.hpp"
#include "loopback_server.hpp"
#include "recording_reporter.hpp"
#include "rpc/connect.hpp"
#include "rpc/envelope.hpp"
#include "rpc/frame.hpp"
#include "server/src/types/client.hpp"

namespace vesper::bench {
namespace {

using Clock = std::chrono::steady_clock;
using asio::ip::tcp;
constexpr auto as_tuple_awaitable = asio::experimental::as_tuple(asio::use_awaitable);

// Bounds: every iteration makes a fixed number of calls, and a watchdog ends an iteration that
// stalls, so a broken server fails the run instead of hanging it.
constexpr int iterations = 5;
constexpr std::size_t warm_up_calls = 2'000;
constexpr auto watchdog_limit = std::chrono::seconds(60);

// Calls per iteration; --quick divides them by 20 for smoke runs and runs under valgrind.
std::size_t calls_per_iteration(std::size_t in_flight, bool quick) {
  const std::size_t calls = in_flight == 1 ? 20'000 : 200'000;
  return quick ? calls / 20 : calls;
}

// Runs `body` on `io` until it finishes or the watchdog fires; the error text, empty on success.
std::string run_bounded(asio::io_context& io, asio::awaitable<std::string> body) {
  std::optional<std::string> outcome;
  asio::steady_timer watchdog(io, watchdog_limit);
  bool expired = false;
  watchdog.async_wait([&](std::error_code error) {
    if (error) return;
    expired = true;
    io.stop();
  });
  asio::co_spawn(io, std::move(body), [&](std::exception_ptr failure, std::string error) {
    outcome = failure ? std::string("the calls ended with an exception") : std::move(error);
    io.stop();
  });
  io.restart();
  io.run();
  if (!outcome) {
    // Stalled: leave the io_context stopped; its work is destroyed with it, never resumed.
    return expired ? "the calls did not finish within the watchdog limit" : "the calls stopped";
  }
  watchdog.cancel();
  io.restart();
  io.poll();  // lets the cancelled watchdog handler run while its captures are alive
  return std::move(*outcome);
}

double percentile(std::vector<double>& values, double fraction) {
  if (values.empty()) return 0;
  const auto rank = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1));
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(rank),
                   values.end());
  return values[rank];
}

void report_latency(benchmark::State& state, std::vector<double>& latencies_ns) {
  if (latencies_ns.empty()) return;
  state.counters["p50_us"] = percentile(latencies_ns, 0.50) / 1e3;
  state.counters["p99_us"] = percentile(latencies_ns, 0.99) / 1e3;
}

// ---- typed client
// --------------------------------------------------------------------------------

// `in_flight` callers share the budget of calls, each making one call at a time.
asio::awaitable<std::string> typed_calls(const chat::VesperChatClient& client, std::size_t calls,
                                         std::size_t in_flight, std::vector<double>* latencies_ns) {
  struct Shared {
    std::size_t remaining;
    std::size_t running;
    std::string error;
    asio::steady_timer all_done;
  };
  const auto executor = co_await asio::this_coro::executor;
  Shared shared{calls, in_flight, {}, asio::steady_timer(executor, Clock::time_point::max())};
  const auto caller = [&]() -> asio::awaitable<void> {
    while (shared.remaining > 0 && shared.error.empty()) {
      --shared.remaining;
      // The clock is read only where latencies are kept, as the raw client reads it: at 1000 in
      // flight the reading took about 8 % of the typed client's thread on this machine.
      const auto start = latencies_ns ? Clock::now() : Clock::time_point();
      const auto info = co_await client.get_info(rpc::current_context());
      if (!info) {
        shared.error = rpc::to_string(info.error());
        break;
      }
      if (latencies_ns) {
        latencies_ns->push_back(
            std::chrono::duration<double, std::nano>(Clock::now() - start).count());
      }
    }
    if (--shared.running == 0) shared.all_done.cancel();
  };
  for (std::size_t i = 0; i < in_flight; ++i)
    asio::co_spawn(executor, caller(), asio::detached);
  co_await shared.all_done.async_wait(as_tuple_awaitable);
  co_return shared.error;
}

void typed_client(benchmark::State& state, std::uint16_t port, std::size_t in_flight, bool quick) {
  asio::io_context io;
  std::optional<chat::VesperChatClient> client;
  // Named, so that the coroutine's captures outlive its run.
  const auto connect = [&]() -> asio::awaitable<std::string> {
    auto connected = co_await chat::VesperChatClient::connect(fmt::format("127.0.0.1:{}", port));
    if (!connected) co_return connected.error();
    client.emplace(std::move(*connected));
    co_return std::string();
  };
  std::string error = run_bounded(io, connect());
  if (error.empty())
    error = run_bounded(io, typed_calls(*client, warm_up_calls, in_flight, nullptr));
  if (!error.empty()) {
    state.SkipWithError(error.c_str());
    return;
  }
  const std::size_t calls = calls_per_iteration(in_flight, quick);
  std::vector<double> latencies_ns;
  std::vector<double>* record = in_flight == 1 ? &latencies_ns : nullptr;
  for (auto _ : state) {
    error = run_bounded(io, typed_calls(*client, calls, in_flight, record));
    if (!error.empty()) {
      state.SkipWithError(error.c_str());
      return;
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * calls));
  report_latency(state, latencies_ns);
}

// ---- raw client
// ----------------------------------------------------------------------------------

// The request bytes the typed client writes for get_info, with the id spliced into a template.
class RequestTemplate {
 public:
  RequestTemplate() {
    rpc::CallContext context = rpc::current_context();
    context.trace_context.span_id = 7302519145367721123u;
    std::string payload;
    rpc::write_request_payload(payload, context, 0,
                               chat::VesperChatRequest{chat::requests::GetInfo{}},
                               rpc::WallClock::now());
    const std::size_t id_at = payload.find(",\"id\":0,") + 6;
    prefix_ = payload.substr(0, id_at);
    suffix_ = payload.substr(id_at + 1);
  }

  void append_frame(std::string& out, std::uint64_t id) const {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, id).ptr;
    rpc::FrameWriter frame(out);
    out += prefix_;
    out.append(digits, end);
    out += suffix_;
    (void)frame.finish();  // a few hundred bytes
  }

 private:
  std::string prefix_;
  std::string suffix_;
};

struct RawConnection {
  tcp::socket socket;
  rpc::FrameDecoder decoder;
  std::uint64_t next_id = 0;
  std::string out;
};

// Keeps `in_flight` requests outstanding: one new request for every answer frame that arrives.
// The server answers in request order, so the oldest send time belongs to each answer.
asio::awaitable<std::string> raw_calls(RawConnection& connection, const RequestTemplate& request,
                                       std::size_t calls, std::size_t in_flight,
                                       std::vector<double>* latencies_ns) {
  std::size_t sent = 0;
  std::size_t answered = 0;
  std::deque<Clock::time_point> sent_at;
  const auto queue_request = [&] {
    request.append_frame(connection.out, connection.next_id++);
    ++sent;
    if (latencies_ns) sent_at.push_back(Clock::now());
  };
  connection.out.clear();
  while (sent < std::min(calls, in_flight))
    queue_request();
  while (answered < calls) {
    if (!connection.out.empty()) {
      auto [error, written] = co_await asio::async_write(
          connection.socket, asio::buffer(connection.out), as_tuple_awaitable);
      if (error) co_return "write failed: " + error.message();
      connection.out.clear();
    }
    const auto space = connection.decoder.prepare(64 * 1024);
    auto [error, received] = co_await connection.socket.async_read_some(
        asio::buffer(space.data(), space.size()), as_tuple_awaitable);
    if (error) co_return "read failed: " + error.message();
    connection.decoder.commit(received);
    while (connection.decoder.next()) {
      ++answered;
      if (latencies_ns) {
        latencies_ns->push_back(
            std::chrono::duration<double, std::nano>(Clock::now() - sent_at.front()).count());
        sent_at.pop_front();
      }
      if (sent < calls) queue_request();
    }
  }
  co_return std::string();
}

void raw_client(benchmark::State& state, std::uint16_t port, std::size_t in_flight, bool quick) {
  asio::io_context io;
  const RequestTemplate request;
  std::optional<RawConnection> connection;
  // Named, so that the coroutine's captures outlive its run.
  const auto connect = [&]() -> asio::awaitable<std::string> {
    auto socket = co_await rpc::connect(fmt::format("127.0.0.1:{}", port));
    if (!socket) co_return socket.error();
    connection.emplace(RawConnection{std::move(*socket), {}, 0, {}});
    co_return std::string();
  };
  std::string error = run_bounded(io, connect());
  if (error.empty()) {
    error = run_bounded(io, raw_calls(*connection, request, warm_up_calls, in_flight, nullptr));
  }
  if (!error.empty()) {
    state.SkipWithError(error.c_str());
    return;
  }
  const std::size_t calls = calls_per_iteration(in_flight, quick);
  std::vector<double> latencies_ns;
  std::vector<double>* record = in_flight == 1 ? &latencies_ns : nullptr;
  for (auto _ : state) {
    error = run_bounded(io, raw_calls(*connection, request, calls, in_flight, record));
    if (!error.empty()) {
      state.SkipWithError(error.c_str());
      return;
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * calls));
  report_latency(state, latencies_ns);
}

std::string get_info_answer_message() {
  const tl::expected<chat::VesperChatResponse, rpc::CallFailure> message =
      chat::VesperChatResponse{chat::responses::GetInfo{chat::ServerInfo{"lobby"}}};
  return json::encode(message);
}

}  // namespace
}  // namespace vesper::bench

int main(int argc, char** argv) {
  using namespace vesper::bench;
  // The driver logs every call at info; the benchmark measures calls, not the log.
  spdlog::set_level(spdlog::level::warn);
  benchmark::Initialize(&argc, argv);
  bool quick = false;
  if (argc > 1 && std::string_view(argv[argc - 1]) == "--quick") {
    quick = true;
    --argc;
  }
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

  // The server and the clients each on a processor of their own, the same two in every run: left
  // to the scheduler, the raw client's rate depended on which two processors it and the server
  // shared (4 to 8 million calls a second between runs of the same build).
  const std::string machine = machine_line();  // before this thread is pinned
  const auto processors = allowed_processors();
  std::optional<int> server_processor;
  if (processors.size() >= 2 && pin_this_thread(processors[1])) server_processor = processors[0];
  const LoopbackServer server(get_info_answer_message(), server_processor);
  const std::uint16_t port = server.port();
  for (const std::size_t in_flight : {std::size_t{1}, std::size_t{1000}}) {
    benchmark::RegisterBenchmark(fmt::format("calls/typed/in_flight:{}", in_flight).c_str(),
                                 typed_client, port, in_flight, quick)
        ->Iterations(iterations)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(fmt::format("calls/raw/in_flight:{}", in_flight).c_str(),
                                 raw_client, port, in_flight, quick)
        ->Iterations(iterations)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
  }

  RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  fmt::print("\nmachine: {}\n", machine);
  if (server_processor) {
    fmt::print("server on processor {}, clients on processor {}\n", *server_processor,
               processors[1]);
  }
  for (const char* in_flight : {"1", "1000"}) {
    const auto typed =
        reporter.counter(fmt::format("calls/typed/in_flight:{}/", in_flight), "items_per_second");
    const auto raw =
        reporter.counter(fmt::format("calls/raw/in_flight:{}/", in_flight), "items_per_second");
    if (typed) fmt::print("typed, {:>4} in flight: {:10.0f} calls/s\n", in_flight, *typed);
    if (raw) fmt::print("raw,   {:>4} in flight: {:10.0f} calls/s\n", in_flight, *raw);
    if (typed && raw) {
      const double ratio = *typed / *raw;
      if (std::string_view(in_flight) == "1000") {
        fmt::print("typed / raw at 1000 in flight: {:.2f} (goal >= 0.5 as the median of 5 runs)\n",
                   ratio);
      } else {
        fmt::print("typed / raw at 1 in flight:    {:.2f}\n", ratio);
      }
    }
  }
  for (const char* client : {"typed", "raw"}) {
    const std::string run = fmt::format("calls/{}/in_flight:1/", client);
    const auto p50 = reporter.counter(run, "p50_us");
    const auto p99 = reporter.counter(run, "p99_us");
    if (p50 && p99) {
      fmt::print("{:<5} latency at 1 in flight: p50 {:.1f} us, p99 {:.1f} us\n", client, *p50,
                 *p99);
    }
  }
  return 0;
}
