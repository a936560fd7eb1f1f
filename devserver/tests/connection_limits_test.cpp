// What the servers' connections may hold, each its own share and all of them together: idle and
// unfinished connections are closed, at the connection limit and when the buffered bytes are
// full the connection that got nowhere the longest goes, and answers a connection does not read
// hold back its own requests only.

#include <asio/detached.hpp>

#include "devserver/tests/probe_server.hpp"

namespace vesper::devserver::testing {
namespace {

using ConnectionLimits = RpcServerTest;

TEST_F(ConnectionLimits, ConnectionsThatGetNowhereAreClosedButNotOnesWithWorkInFlight) {
  auto& log = capture_log();
  start(1, {.max_unsent_bytes = 64 * 1024, .idle_timeout = 300ms});
  const auto busy = connect();
  int answered = 0;
  start_call(busy, "park", answered);
  ASSERT_TRUE(client_.run_until([&] { return probe_->started == 1; }));

  // Bytes that never make a frame are no traffic, and neither is an answer that is never read.
  const auto silent = open_raw();
  const auto trickling = open_raw();
  asio::co_spawn(client_.io(), trickling->trickle(padded_get_info(64 * 1024), 20ms),
                 asio::detached);
  const auto not_reading = open_raw();
  ASSERT_TRUE(client_.run(not_reading->send(request_frame(1, R"({"Test":{"name":"large"}})"))));

  EXPECT_EQ(client_.run(silent->read_until_closed()), "");
  EXPECT_EQ(client_.run(trickling->read_until_closed()), "");
  (void)client_.run(not_reading->read_until_closed());
  EXPECT_EQ(log.count_ending(spdlog::level::warn, ": closing the connection: idle for 0.3 s"), 1u);
  EXPECT_EQ(
      log.count_ending(spdlog::level::warn,
                       ": closing the connection: a frame was begun and not finished in 0.3 s"),
      1u);
  EXPECT_EQ(log.count_ending(spdlog::level::warn,
                             ": closing the connection: its answers were not read for 0.3 s"),
            1u);
  // Opened before them all and silent since, but a request of its own is being worked on.
  EXPECT_EQ(answer(client_.run(busy.get_info(rpc::current_context()))).server_id, "probe");
}

TEST_F(ConnectionLimits, AtTheLimitTheConnectionThatGotNowhereGoesWhateverItTrickles) {
  auto& log = capture_log();
  start(1, {.max_connections = 2});
  const auto worker = connect();
  EXPECT_EQ(answer(client_.run(worker.get_info(rpc::current_context()))).server_id, "probe");
  // Opened after the worker's last call and sending a byte every few milliseconds since, but it
  // has never finished a frame.
  const auto trickling = open_raw();
  asio::co_spawn(client_.io(), trickling->trickle(padded_get_info(64 * 1024), 5ms), asio::detached);

  const auto newcomer = connect();
  EXPECT_EQ(answer(client_.run(newcomer.get_info(rpc::current_context()))).server_id, "probe")
      << "a newcomer is served at once, however recently the others opened";
  EXPECT_EQ(client_.run(trickling->read_until_closed()), "");
  EXPECT_EQ(
      log.count_ending(spdlog::level::warn, ", nor any since it opened, the first to go of 2 open"),
      1u);
  EXPECT_EQ(answer(client_.run(worker.get_info(rpc::current_context()))).server_id, "probe");
}

TEST_F(ConnectionLimits, ACrowdOfSilentNewcomersCannotPushOutAClientThatWorked) {
  auto& log = capture_log();
  start(1, {.max_connections = 2});
  const auto worker = connect();
  EXPECT_EQ(answer(client_.run(worker.get_info(rpc::current_context()))).server_id, "probe");
  // Each newcomer takes the place of the one before it, never the worker's, which has been
  // quiet longer than any of them.
  std::vector<std::shared_ptr<RawConnection>> crowd;
  for (int i = 0; i < 5; ++i)
    crowd.push_back(open_raw());
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(client_.run(crowd[i]->read_until_closed()), "") << "newcomer " << i;
  EXPECT_EQ(
      log.count_ending(spdlog::level::warn, ", nor any since it opened, the first to go of 2 open"),
      4u);
  EXPECT_EQ(answer(client_.run(worker.get_info(rpc::current_context()))).server_id, "probe");
}

TEST_F(ConnectionLimits, WithEveryConnectionAtWorkTheNewcomerIsRefused) {
  auto& log = capture_log();
  start(1, {.max_connections = 2});
  const auto first = connect();
  const auto second = connect();
  int answered = 0;
  start_call(first, "park", answered);
  start_call(second, "park", answered);
  ASSERT_TRUE(client_.run_until([&] { return probe_->started == 2; }));
  const auto refused = open_raw();
  EXPECT_EQ(client_.run(refused->read_until_closed()), "");
  EXPECT_EQ(log.count_ending(spdlog::level::warn,
                             ": refused: 2 connections are open, the most this server takes"),
            1u);
  EXPECT_EQ(answer(client_.run(first.get_info(rpc::current_context()))).server_id, "probe");
}

TEST_F(ConnectionLimits, AConnectionsUnreadAnswersHoldBackItsOwnRequestsOnly) {
  auto& log = capture_log();
  start(4, {.max_unsent_bytes = 64 * 1024});
  // Four requests, all at work together until the last has come, for answers far larger than its
  // share and than what the sockets take in: as when each waits for its token to be checked.
  const auto not_reading = open_raw();
  std::string pipelined;
  for (std::uint64_t id = 1; id <= 4; ++id)
    pipelined += request_frame(id, R"({"Test":{"name":"large"}})");
  ASSERT_TRUE(client_.run(not_reading->send(pipelined)));
  ASSERT_TRUE(client_.run_until([&] {
    return log.count_ending(spdlog::level::debug,
                            " waits until the connection's answers are read") == 3;
  }));
  EXPECT_EQ(probe_->made, 1) << "only the first answer was made";

  // Everyone else is served meanwhile, pipelined calls as well.
  const auto other = connect();
  int answered = 0;
  for (int i = 0; i < 8; ++i)
    start_call(other, "echo " + std::to_string(i), answered);
  EXPECT_TRUE(client_.run_until([&] { return answered == 8; })) << answered << " of 8";
  EXPECT_EQ(answer(client_.run(connect().get_info(rpc::current_context()))).server_id, "probe");

  // As it reads, its next requests are worked on, one answer at a time.
  const std::size_t answer_size =
      large_answer_size +
      std::string_view(R"({"request_id":1,"message":{"Ok":{"Test":""}}})").size();
  for (int read = 1; read <= 4; ++read) {
    EXPECT_EQ(client_.run(not_reading->read_frame()).size(), answer_size);
    const int made = 9 + std::min(read, 3);
    EXPECT_TRUE(client_.run_until([&] { return probe_->made == made; })) << probe_->made;
  }
}

TEST_F(ConnectionLimits, WhenTheBufferedBytesAreFullTheConnectionThatGotNowhereGoes) {
  constexpr std::size_t limit = 1024 * 1024;
  const auto budget = std::make_shared<ByteBudget>(limit);
  auto& log = capture_log();
  start(1, {.max_payload = limit, .budget = budget, .stalled_to_make_room = 200ms});
  // All but the last byte of a frame as large as the budget takes: the server reads until it
  // has no more room.
  const std::string frame = padded_get_info(limit - 4 - rpc::FrameDecoder::padding);
  const auto stuffing = open_raw();
  ASSERT_TRUE(client_.run(stuffing->send(frame.substr(0, frame.size() - 1))));
  ASSERT_TRUE(client_.run_until([&] {
    return log.count_ending(
               spdlog::level::info,
               ": not reading for now: a frame waits for room in what the server buffers") == 1;
  }));
  // A newcomer needs room to read its first request: once the stuffing connection has got
  // nowhere for a while, it goes.
  auto newcomer = std::make_optional(connect());
  EXPECT_EQ(answer(client_.run(newcomer->get_info(rpc::current_context()))).server_id, "probe");
  EXPECT_EQ(client_.run(stuffing->read_until_closed()), "");
  EXPECT_EQ(log.count_ending(spdlog::level::warn, " s, nor any since it opened"), 1u);
  newcomer.reset();
  EXPECT_TRUE(client_.run_until([&] { return budget->used() == 0; })) << budget->used();
}

TEST_F(ConnectionLimits, BytesBufferedForAllConnectionsAreBounded) {
  constexpr std::size_t limit = 1024 * 1024;
  const auto budget = std::make_shared<ByteBudget>(limit);
  auto& log = capture_log();
  // No one is closed to make room here: the test holds the budget itself.
  start(1, {.max_payload = 4 * limit, .budget = budget, .stalled_to_make_room = 1h});

  // A frame is charged as its bytes arrive, not from what its header announces.
  const std::string large = padded_get_info(700 * 1024);
  auto partial = open_raw();
  ASSERT_TRUE(client_.run(partial->send(large.substr(0, 100 * 1024))));
  ASSERT_TRUE(client_.run_until([&] { return budget->used() >= 100 * 1024; }));
  EXPECT_LT(budget->used(), 300 * 1024);
  const std::string answer_header("\x00\x00\x00\x43", 4);
  ASSERT_TRUE(client_.run(partial->send(large.substr(100 * 1024))));
  EXPECT_EQ(client_.run(partial->read(4)), answer_header);

  // A frame larger than all the server buffers can never be read: it is refused from its header.
  auto too_large = open_raw();
  ASSERT_TRUE(client_.run(too_large->send(padded_get_info(limit).substr(0, 4))));
  EXPECT_EQ(client_.run(too_large->read_until_closed()), "");
  EXPECT_EQ(log.count_ending(spdlog::level::warn,
                             "a frame of 1048576 bytes is more than the server "
                             "buffers for all connections"),
            1u);

  // While the budget is full, a connection that has room of its own for a small frame is read
  // on; a new one waits for room.
  auto known = std::make_optional(connect());
  EXPECT_EQ(answer(client_.run(known->get_info(rpc::current_context()))).server_id, "probe");
  budget->take(limit);
  EXPECT_EQ(answer(client_.run(known->get_info(rpc::current_context()))).server_id, "probe");
  auto fresh = std::make_optional(connect());
  bool info_answered = false;
  asio::co_spawn(client_.io(), fresh->get_info(rpc::current_context()),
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
  known.reset();
  fresh.reset();
  partial.reset();
  EXPECT_TRUE(client_.run_until([&] { return budget->used() == 0; })) << budget->used();
}

}  // namespace
}  // namespace vesper::devserver::testing
