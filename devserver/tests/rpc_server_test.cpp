// The call machinery of the servers, driven with a probe handler: pipelined calls run
// concurrently and are answered in any order, cancel frames and deadlines stop the work, and one
// server holds many connections with many calls in flight.

#include <gtest/gtest.h>

#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <asio/read.hpp>
#include <asio/write.hpp>

#include "devserver/chat_server.hpp"
#include "devserver/tests/harness.hpp"
#include "rpc/connect.hpp"
#include "rpc/frame.hpp"
#include "tests/support/log_capture.hpp"

namespace vesper::devserver::testing {
namespace {

using chat::VesperChatRequest;
using chat::VesperChatResponse;
using Outcome = rpc::ServiceClient<chat::ChatService>::Outcome;
using asio::use_awaitable;
using asio::experimental::as_tuple;
using testing_support::LogCapture;
using namespace std::chrono_literals;

const std::string rpc_log_target = "vesper_devserver::rpc";

constexpr std::string_view get_info_request =
    R"({"Request":{"context":{"deadline":{"secs":9,"nanos":0},"trace_context":{"trace_id":[0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0],"span_id":1,"sampling_decision":"Unsampled"}},"id":0,"message":{"GetInfo":{}}}})";

// A GetInfo request padded with whitespace to a payload of `size` bytes, framed.
std::string padded_get_info(std::size_t size) {
  std::string payload(get_info_request);
  payload.append(size - payload.size(), ' ');
  std::string out;
  rpc::append_frame(out, payload);
  return out;
}

// A connection of the test's own that writes raw bytes.
class RawConnection {
 public:
  static asio::awaitable<std::shared_ptr<RawConnection>> open(std::string address) {
    auto socket = co_await rpc::connect(address);
    if (!socket) throw std::runtime_error(socket.error());
    co_return std::make_shared<RawConnection>(std::move(*socket));
  }
  explicit RawConnection(asio::ip::tcp::socket socket) : socket_(std::move(socket)) {}

  asio::awaitable<bool> send(std::string bytes) {
    auto [error, written] =
        co_await asio::async_write(socket_, asio::buffer(bytes), as_tuple(use_awaitable));
    co_return !error;
  }
  // Everything the server sends, until it closes the connection.
  asio::awaitable<std::string> read_until_closed() {
    std::string received;
    char buffer[4096];
    for (;;) {
      auto [error, size] =
          co_await socket_.async_read_some(asio::buffer(buffer), as_tuple(use_awaitable));
      received.append(buffer, size);
      if (error) co_return received;
    }
  }
  // The first `size` bytes the server sends.
  asio::awaitable<std::string> read(std::size_t size) {
    std::string received(size, '\0');
    co_await asio::async_read(socket_, asio::buffer(received), use_awaitable);
    co_return received;
  }

 private:
  asio::ip::tcp::socket socket_;
};

// Holds every caller until `expected` of them are waiting, then lets all through.
class Gate {
 public:
  explicit Gate(std::size_t expected) : expected_(expected) {}

  asio::awaitable<void> pass() {
    auto timer = std::make_shared<asio::steady_timer>(co_await asio::this_coro::executor,
                                                      asio::steady_timer::time_point::max());
    std::vector<std::shared_ptr<asio::steady_timer>> released;
    {
      std::lock_guard lock(mutex_);
      waiting_.push_back(timer);
      if (waiting_.size() == expected_) released.swap(waiting_);
    }
    // Each timer is cancelled on its own strand, after its owner has started waiting.
    for (auto& waiter : released)
      asio::post(waiter->get_executor(), [waiter] { waiter->cancel(); });
    co_await timer->async_wait(asio::experimental::as_tuple(asio::use_awaitable));
  }

 private:
  std::mutex mutex_;
  std::size_t expected_;
  std::vector<std::shared_ptr<asio::steady_timer>> waiting_;
};

// What the handler saw, read by the test thread.
struct Probe {
  explicit Probe(std::size_t gate_size) : gate(gate_size) {}
  std::atomic<int> started{0};
  std::atomic<int> stopped{0};  // handlers whose wait ended by cancellation
  Gate gate;
};

// Test{"park"} waits until cancelled, Test{"gate"} waits at the gate, any other Test answers its
// name at once, and every other request answers GetInfo.
asio::awaitable<VesperChatResponse> probe_handler(std::shared_ptr<Probe> probe,
                                                  VesperChatRequest request) {
  const auto* test = std::get_if<chat::requests::Test>(&request);
  if (!test) co_return chat::responses::GetInfo{chat::ServerInfo{"probe"}};
  ++probe->started;
  if (test->name == "park") {
    asio::steady_timer forever(co_await asio::this_coro::executor,
                               asio::steady_timer::time_point::max());
    try {
      co_await forever.async_wait(asio::use_awaitable);
    } catch (const std::system_error&) {
      ++probe->stopped;
      throw;
    }
  } else if (test->name == "gate") {
    co_await probe->gate.pass();
  }
  co_return chat::responses::Test{test->name};
}

class RpcServerTest : public ::testing::Test {
 protected:
  void start(std::size_t gate_size, ListenOptions options = {}) {
    probe_ = std::make_shared<Probe>(gate_size);
    auto server = RpcServer<chat::ChatService>::listen(
        servers_.executor(), options, "Probe", [probe = probe_](VesperChatRequest request) {
          return probe_handler(probe, std::move(request));
        });
    ASSERT_TRUE(server) << server.error();
    server_ = std::move(*server);
    server_->start();
    address_ = "127.0.0.1:" + std::to_string(server_->endpoint().port());
  }

  chat::VesperChatClient connect() {
    auto client = client_.run(chat::VesperChatClient::connect(address_));
    if (!client) throw std::runtime_error(client.error());
    return std::move(*client);
  }

  // Starts a Test call and counts its answer in `answered` when it is the echo of its name.
  void start_call(const chat::VesperChatClient& client, std::string name, int& answered,
                  rpc::CallContext context = rpc::current_context(),
                  asio::cancellation_slot slot = {}) {
    asio::co_spawn(
        client_.io(), client.service().call(context, chat::requests::Test{name}, "VesperChat.test"),
        asio::bind_cancellation_slot(slot, [&answered, name](std::exception_ptr, Outcome outcome) {
          const auto* echo = outcome ? std::get_if<chat::responses::Test>(&*outcome) : nullptr;
          if (echo && echo->value == name) ++answered;
        }));
  }

  std::shared_ptr<RawConnection> open_raw() { return client_.run(RawConnection::open(address_)); }

  ServerLoop servers_{4};
  ClientLoop client_;
  std::shared_ptr<Probe> probe_;
  std::shared_ptr<RpcServer<chat::ChatService>> server_;
  std::string address_;
};

TEST_F(RpcServerTest, LaterCallsOvertakeEarlierOnes) {
  start(2);
  const auto client = connect();
  int first = 0;
  start_call(client, "gate", first);
  EXPECT_EQ(answer(client_.run(client.get_info(rpc::current_context()))).server_id, "probe");
  EXPECT_EQ(first, 0) << "the first call is still waiting at the gate";
  int second = 0;
  start_call(client, "gate", second);
  EXPECT_TRUE(client_.run_until([&] { return first == 1 && second == 1; }));
}

TEST_F(RpcServerTest, CancelFrameStopsTheWork) {
  start(1);
  const auto client = connect();
  asio::cancellation_signal abandon;
  int answered = 0;
  start_call(client, "park", answered, rpc::current_context(), abandon.slot());
  ASSERT_TRUE(client_.run_until([&] { return probe_->started == 1; }));
  abandon.emit(asio::cancellation_type::terminal);  // the client writes a cancel frame
  EXPECT_TRUE(client_.run_until([&] { return probe_->stopped == 1; }));
  EXPECT_EQ(answered, 0);
  EXPECT_EQ(answer(client_.run(client.get_info(rpc::current_context()))).server_id, "probe")
      << "the connection keeps serving";
}

TEST_F(RpcServerTest, DeadlineStopsTheWork) {
  start(1);
  const auto client = connect();
  int answered = 0;
  // The client sends no cancel when a deadline passes: the server stops on its own clock.
  start_call(client, "park", answered,
             rpc::CallContext{rpc::WallClock::now() + std::chrono::milliseconds(200), {}});
  EXPECT_TRUE(client_.run_until([&] { return probe_->stopped == 1; }));

  // A request that arrives with no time left is not run at all.
  start_call(client, "late", answered, rpc::CallContext{rpc::WallClock::now(), {}});
  EXPECT_EQ(answer(client_.run(client.get_info(rpc::current_context()))).server_id, "probe");
  EXPECT_EQ(probe_->started, 1);
  EXPECT_EQ(answered, 0);
}

TEST_F(RpcServerTest, HoldsManyConnectionsAndCallsInFlight) {
  constexpr int connections = 200;
  constexpr int calls_on_one = 1000;  // the client's in-flight limit
  constexpr int total = calls_on_one + connections - 1;
  // The gate opens only when every call is running on the server at the same time, so the server
  // takes as many in flight as the client sends.
  start(total, {.max_requests_in_flight = calls_on_one});
  std::vector<chat::VesperChatClient> clients;
  for (int i = 0; i < connections; ++i)
    clients.push_back(connect());
  int answered = 0;
  for (int i = 0; i < calls_on_one; ++i)
    start_call(clients[0], "gate", answered);
  for (int i = 1; i < connections; ++i)
    start_call(clients[i], "gate", answered);
  EXPECT_TRUE(client_.run_until([&] { return answered == total; }, std::chrono::seconds(60)))
      << answered << " of " << total << " answered";
}

TEST_F(RpcServerTest, RequestsBeyondTheInFlightLimitAreNotRead) {
  start(1, {.max_requests_in_flight = 2});
  LogCapture log(rpc_log_target, spdlog::level::debug);
  const auto client = connect();
  int answered = 0;
  start_call(client, "park", answered,
             rpc::CallContext{rpc::WallClock::now() + std::chrono::milliseconds(300), {}});
  start_call(client, "park", answered);
  bool info_answered = false;
  asio::co_spawn(client_.io(), client.get_info(rpc::current_context()),
                 [&](std::exception_ptr, rpc::Operation<chat::ServerInfo> info) {
                   info_answered = info.has_value();
                 });
  ASSERT_TRUE(client_.run_until([&] {
    return probe_->started == 2 &&
           log.count_ending(spdlog::level::info,
                            ": not reading for now: too many requests in flight") == 1;
  }));
  EXPECT_FALSE(info_answered) << "a third request ran while two were in flight";
  // The first one's deadline frees a place; the waiting request is read and answered.
  EXPECT_TRUE(client_.run_until([&] { return info_answered; }));
  EXPECT_EQ(probe_->started, 2);
}

TEST_F(RpcServerTest, IdleConnectionsAreClosedButNotOnesWithWorkInFlight) {
  start(1, {.idle_timeout = 100ms});
  LogCapture log(rpc_log_target, spdlog::level::debug);
  const auto busy = connect();
  int answered = 0;
  start_call(busy, "park", answered);
  ASSERT_TRUE(client_.run_until([&] { return probe_->started == 1; }));
  const auto idle = open_raw();
  EXPECT_EQ(client_.run(idle->read_until_closed()), "");
  EXPECT_EQ(log.count_ending(spdlog::level::warn, ": closing the connection: idle for 0.1 s"), 1u);
  // Opened before the idle one and silent since, but a request of its own is being worked on.
  EXPECT_EQ(answer(client_.run(busy.get_info(rpc::current_context()))).server_id, "probe");
}

TEST_F(RpcServerTest, AtTheConnectionLimitTheLongestIdleMakesRoomOrTheNewcomerIsRefused) {
  start(1, {.max_connections = 2, .idle_to_make_room = 0ms});
  LogCapture log(rpc_log_target, spdlog::level::debug);
  const auto silent = open_raw();
  const auto working = connect();
  int answered = 0;
  start_call(working, "park", answered);
  ASSERT_TRUE(client_.run_until([&] { return probe_->started == 1; }));

  // Full: the silent connection goes, the newcomer is served.
  const auto newcomer = connect();
  EXPECT_EQ(answer(client_.run(newcomer.get_info(rpc::current_context()))).server_id, "probe");
  EXPECT_EQ(client_.run(silent->read_until_closed()), "");
  EXPECT_EQ(log.count_ending(spdlog::level::warn, " s, the longest of 2 open"), 1u);

  // Full of connections at work: the newcomer is refused, everyone else kept.
  start_call(newcomer, "park", answered);
  ASSERT_TRUE(client_.run_until([&] { return probe_->started == 2; }));
  const auto refused = open_raw();
  EXPECT_EQ(client_.run(refused->read_until_closed()), "");
  EXPECT_EQ(log.count_ending(spdlog::level::warn,
                             ": refused: 2 connections are open, the most this server takes"),
            1u);
  EXPECT_EQ(answer(client_.run(working.get_info(rpc::current_context()))).server_id, "probe");
}

TEST_F(RpcServerTest, BytesBufferedForAllConnectionsAreBounded) {
  constexpr std::size_t limit = 1024 * 1024;
  const auto budget = std::make_shared<ByteBudget>(limit);
  start(1, {.max_payload = 4 * limit, .budget = budget});
  LogCapture log(rpc_log_target, spdlog::level::debug);

  // A frame begun within the budget holds its whole size from its header on...
  const std::string large = padded_get_info(700 * 1024);
  auto first = open_raw();
  ASSERT_TRUE(client_.run(first->send(large.substr(0, 100 * 1024))));
  ASSERT_TRUE(client_.run_until([&] { return budget->used() >= 700 * 1024; }));
  // ...so a second one that would take the total over the limit waits, unread, after its header;
  auto second = open_raw();
  ASSERT_TRUE(client_.run(second->send(large.substr(0, 4))));
  ASSERT_TRUE(client_.run_until([&] {
    return log.count_ending(
               spdlog::level::info,
               ": not reading for now: a frame waits for room in what the server buffers") == 1;
  }));
  EXPECT_LT(budget->used(), limit);
  // small requests are still served, and the first frame is finished and answered;
  auto small = std::make_optional(connect());
  EXPECT_EQ(answer(client_.run(small->get_info(rpc::current_context()))).server_id, "probe");
  const std::string answer_header("\x00\x00\x00\x43", 4);
  ASSERT_TRUE(client_.run(first->send(large.substr(100 * 1024))));
  EXPECT_EQ(client_.run(first->read(4)), answer_header);
  // then the second one is read and answered too.
  ASSERT_TRUE(client_.run(second->send(large.substr(4))));
  EXPECT_EQ(client_.run(second->read(4)), answer_header);
  // A frame larger than all the server buffers can never be read: it is refused from its header.
  auto too_large = open_raw();
  ASSERT_TRUE(client_.run(too_large->send(padded_get_info(limit).substr(0, 4))));
  EXPECT_EQ(client_.run(too_large->read_until_closed()), "");
  EXPECT_EQ(log.count_ending(spdlog::level::warn,
                             "a frame of 1048576 bytes is more than the server "
                             "buffers for all connections"),
            1u);

  // While the budget is full, connections are not read between frames until it has room.
  budget->take(limit);
  bool info_answered = false;
  asio::co_spawn(client_.io(), small->get_info(rpc::current_context()),
                 [&](std::exception_ptr, rpc::Operation<chat::ServerInfo> info) {
                   info_answered = info.has_value();
                 });
  ASSERT_TRUE(client_.run_until([&] {
    return log.count_ending(spdlog::level::info,
                            ": not reading for now: the server buffers all it may") == 1;
  }));
  EXPECT_FALSE(info_answered);
  budget->give_back(limit);
  EXPECT_TRUE(client_.run_until([&] { return info_answered; }));

  // Every byte comes back when the connections are gone.
  small.reset();
  first.reset();
  second.reset();
  EXPECT_TRUE(client_.run_until([&] { return budget->used() == 0; })) << budget->used();
}

}  // namespace
}  // namespace vesper::devserver::testing
