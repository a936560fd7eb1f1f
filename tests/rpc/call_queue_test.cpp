// The call rules that hold across many calls on one connection: the bounded pending queue, one
// deadline per call under a shared timer, and what happens to calls still waiting when the
// runtime goes away.

#include <gtest/gtest.h>

#include <asio/bind_cancellation_slot.hpp>
#include <asio/steady_timer.hpp>

#include "rpc/log_capture.hpp"
#include "rpc/loopback.hpp"
#include "server/src/types/client.hpp"

namespace vesper::rpc {
namespace {

using chat::VesperChatClient;
using namespace testing_support;
using namespace std::chrono_literals;
using Info = Operation<chat::ServerInfo>;
using Level = spdlog::level::level_enum;

constexpr auto log_target = "vesper_rpc::client";

asio::awaitable<void> settle(asio::io_context& io) {
  for (int i = 0; i < 8; ++i)
    co_await asio::post(io, asio::use_awaitable);
}

std::string outcome_text(const Info& outcome) {
  return outcome ? outcome->server_id : to_string(outcome.error());
}

// Past the one in flight and the two pending, callers wait for room in the queue, in their order;
// one that gives up while waiting is never written and leaves no trace on the wire.
TEST(CallQueue, CallersBeyondThePendingQueueWaitInOrder) {
  LogCapture log(log_target);
  asio::io_context io;
  Listener listener(io);
  asio::cancellation_signal give_up;
  std::vector<std::uint64_t> written;
  std::vector<std::optional<Info>> outcomes(6);
  bool held_back = false;

  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        Peer peer(co_await listener.accept());
        auto message = co_await peer.next_message();
        co_await settle(io);
        held_back = peer.nothing_more_received();
        give_up.emit(asio::cancellation_type::terminal);  // call 4, still waiting
        co_await settle(io);
        while (message) {
          const auto id = request_id(*message);
          written.push_back(id);
          co_await peer.send_payload(get_info_answer(id, "s" + std::to_string(id)));
          if (written.size() == 5) break;
          message = co_await peer.next_message();
        }
      },
      asio::detached);
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        auto client = co_await VesperChatClient::connect(
            listener.address(), ClientConfig{.in_flight_limit = 1, .pending_capacity = 2});
        for (std::size_t i = 0; i < outcomes.size(); ++i) {
          auto call = client->get_info(current_context());
          const auto keep = [&, i](std::exception_ptr, Info outcome) { outcomes[i] = outcome; };
          if (i == 4) {
            asio::co_spawn(io, std::move(call), asio::bind_cancellation_slot(give_up.slot(), keep));
          } else {
            asio::co_spawn(io, std::move(call), keep);
          }
        }
      },
      asio::detached);

  ASSERT_TRUE(run_until(io, [&] {
    return std::all_of(outcomes.begin(), outcomes.end(), [](const auto& o) { return o; });
  }));
  EXPECT_TRUE(held_back);
  EXPECT_EQ(written, (std::vector<std::uint64_t>{0, 1, 2, 3, 5}));
  for (const std::size_t i : {0, 1, 2, 3, 5})
    EXPECT_EQ(outcome_text(*outcomes[i]), "s" + std::to_string(i));
  EXPECT_EQ(outcome_text(*outcomes[4]), "Shutdown");
  EXPECT_EQ(log.count(Level::info, "VesperChat.get_info{request_id=4}: AbortRequest"), 0u);
  EXPECT_EQ(log.count(Level::info, "VesperChat.get_info{request_id=4}: CancelRequest"), 0u);
}

// Each call keeps its own deadline, whatever order the deadlines come in and however many calls
// have ended before them: here a call with a near deadline comes after one with a later deadline,
// which is answered only once the first has expired.
TEST(CallQueue, EveryCallExpiresAtItsOwnDeadline) {
  LogCapture log(log_target);
  asio::io_context io;
  Listener listener(io);
  constexpr std::size_t quick_calls = 300;
  std::size_t quick_answered = 0;
  std::optional<Info> later, near;
  asio::steady_timer near_ended(io, asio::steady_timer::time_point::max());

  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        Peer peer(co_await listener.accept());
        while (auto message = co_await peer.next_message()) {
          const auto& request = std::get<RequestMessage<chat::VesperChatRequest>>(*message);
          if (request.context.deadline.secs == 0) continue;  // the near one: never answered
          if (request.context.deadline.secs < 5) {
            while (!near)
              co_await near_ended.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
          }
          co_await peer.send_payload(get_info_answer(request.id));
        }
      },
      asio::detached);
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        auto client = co_await VesperChatClient::connect(listener.address());
        // Calls that end long before their deadlines leave only stale entries behind.
        for (std::size_t i = 0; i < quick_calls; ++i) {
          if (co_await client->get_info(current_context())) ++quick_answered;
        }
        auto later_context = current_context();
        later_context.deadline = WallClock::now() + 3s;
        auto near_context = current_context();
        near_context.deadline = WallClock::now() + 100ms;
        asio::co_spawn(io, client->get_info(later_context),
                       [&](std::exception_ptr, Info outcome) { later = outcome; });
        co_await settle(io);
        near = co_await client->get_info(near_context);
        near_ended.cancel();
      },
      asio::detached);

  ASSERT_TRUE(run_until(io, [&] { return later && near; }));
  EXPECT_EQ(quick_answered, quick_calls);
  EXPECT_EQ(outcome_text(*near), "DeadlineExceeded");
  EXPECT_EQ(outcome_text(*later), "lobby");
  EXPECT_EQ(log.count(Level::err, ": DeadlineExceeded"), 1u);
}

// A runtime torn down while calls wait frees them with everything they hold (the sanitizer
// build reports anything left).
TEST(CallQueue, ARuntimeTornDownWithCallsWaitingFreesThem) {
  bool request_seen = false;
  std::size_t ended = 0;
  {
    asio::io_context io;
    Listener listener(io);
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
          Peer peer(co_await listener.accept());
          request_seen = (co_await peer.next_message()).has_value();
          co_await peer.next_message();  // never answers
        },
        asio::detached);
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
          auto client = co_await VesperChatClient::connect(
              listener.address(), ClientConfig{.in_flight_limit = 1, .pending_capacity = 1});
          for (int i = 0; i < 3; ++i) {
            asio::co_spawn(io, client->get_info(current_context()),
                           [&](std::exception_ptr, Info) { ++ended; });
          }
          (void)co_await client->get_info(current_context());
        },
        asio::detached);
    ASSERT_TRUE(run_until(io, [&] { return request_seen; }));
  }
  EXPECT_EQ(ended, 0u);  // torn down, not answered
}

}  // namespace
}  // namespace vesper::rpc
