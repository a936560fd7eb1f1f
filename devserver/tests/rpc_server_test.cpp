// The call machinery of the servers, driven with a probe handler: pipelined calls run
// concurrently and are answered in any order, cancel frames and deadlines stop the work, and one
// server holds many connections with many calls in flight.

#include "devserver/tests/probe_server.hpp"

namespace vesper::devserver::testing {
namespace {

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
  auto& log = capture_log();
  start(1, {.max_requests_in_flight = 2});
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

}  // namespace
}  // namespace vesper::devserver::testing
