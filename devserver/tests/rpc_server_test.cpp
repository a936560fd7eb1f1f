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

#include "devserver/chat_server.hpp"
#include "devserver/tests/harness.hpp"

namespace vesper::devserver::testing {
namespace {

using chat::VesperChatRequest;
using chat::VesperChatResponse;
using Outcome = rpc::ServiceClient<chat::ChatService>::Outcome;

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
  void start(std::size_t gate_size) {
    probe_ = std::make_shared<Probe>(gate_size);
    auto server = RpcServer<chat::ChatService>::listen(
        servers_.executor(), ListenOptions{}, "Probe", [probe = probe_](VesperChatRequest request) {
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
  // The gate opens only when every call is running on the server at the same time.
  start(total);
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

}  // namespace
}  // namespace vesper::devserver::testing
