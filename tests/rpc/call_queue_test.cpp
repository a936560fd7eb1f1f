// The call rules that hold across many calls on one connection: the bounded pending queue, the
// order of calls made together, one deadline per call under a shared timer, callers resuming on
// their own runtimes, and what happens to calls still waiting when the runtime goes away.

#include <gtest/gtest.h>

#include <asio/bind_cancellation_slot.hpp>
#include <asio/steady_timer.hpp>
#include <asio/thread_pool.hpp>
#include <future>
#include <numeric>

#include "devserver/tests/threads.hpp"
#include "rpc/loopback.hpp"
#include "server/src/types/client.hpp"
#include "tests/support/log_capture.hpp"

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
  LogCapture log(log_target, Level::debug);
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
  EXPECT_EQ(log.count_ending(Level::info, "VesperChat.get_info{request_id=4}: AbortRequest"), 0u);
  EXPECT_EQ(log.count_ending(Level::info, "VesperChat.get_info{request_id=4}: CancelRequest"), 0u);
}

// Callers resumed together by one read make their next calls together; those are written in the
// order they were made, which is the order of their ids, whatever order the answers came in.
TEST(CallQueue, CallsMadeTogetherAreWrittenInTheirOrder) {
  asio::io_context io;
  Listener listener(io);
  constexpr std::size_t callers = 20;
  std::vector<std::uint64_t> first_round, second_round;
  std::size_t finished = 0;

  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        Peer peer(co_await listener.accept());
        for (auto* round : {&first_round, &second_round}) {
          while (round->size() < callers)
            round->push_back(request_id(*co_await peer.next_message()));
          std::string answers;  // last asked, first answered
          for (auto id = round->rbegin(); id != round->rend(); ++id)
            append_frame(answers, get_info_answer(*id));
          co_await peer.send_raw(std::move(answers));
        }
      },
      asio::detached);
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        auto client = co_await VesperChatClient::connect(listener.address());
        for (std::size_t i = 0; i < callers; ++i) {
          asio::co_spawn(
              io,
              [&, client = *client]() -> asio::awaitable<void> {
                for (int call = 0; call < 2; ++call) {
                  if (!co_await client.get_info(current_context())) co_return;
                }
                ++finished;
              },
              asio::detached);
        }
      },
      asio::detached);

  ASSERT_TRUE(run_until(io, [&] { return finished == callers; }));
  std::vector<std::uint64_t> expected(callers);
  std::iota(expected.begin(), expected.end(), 0);
  EXPECT_EQ(first_round, expected);
  std::iota(expected.begin(), expected.end(), callers);
  EXPECT_EQ(second_round, expected);
}

// The driver hands an outcome over at once only on a thread of the caller's own runtime: callers
// on a thread pool (as the program's are) resume on it, and a caller on another io_context than
// the connection's resumes on that one, never on the driver's thread.
TEST(CallQueue, EveryCallerResumesOnItsOwnRuntime) {
  // Each runtime's threads are joined however the test ends, a failed assertion included.
  devserver::testing::ServerLoop server(1);
  asio::io_context& server_io = server.context();
  Listener listener(server_io);
  asio::co_spawn(
      server_io,
      [&]() -> asio::awaitable<void> {
        for (;;) {
          auto peer = std::make_shared<Peer>(co_await listener.accept());
          asio::co_spawn(
              server_io,
              [peer]() -> asio::awaitable<void> {
                while (auto message = co_await peer->next_message()) {
                  const auto id = request_id(*message);
                  co_await peer->send_payload(get_info_answer(id, "s" + std::to_string(id)));
                }
              },
              asio::detached);
        }
      },
      asio::detached);

  {
    SCOPED_TRACE("callers and connection on one thread pool");
    constexpr std::size_t callers = 200;
    std::atomic<std::size_t> on_pool{0}, answered{0}, finished{0};
    std::promise<void> all_finished;
    asio::thread_pool pool(3);  // after what its threads touch, so that it ends first
    asio::co_spawn(
        pool,
        [&]() -> asio::awaitable<void> {
          auto client = co_await VesperChatClient::connect(listener.address());
          if (!client) {
            all_finished.set_value();
            co_return;
          }
          for (std::size_t i = 0; i < callers; ++i) {
            asio::co_spawn(
                pool,
                [&, client = *client]() -> asio::awaitable<void> {
                  const auto info = co_await client.get_info(current_context());
                  if (pool.get_executor().running_in_this_thread()) ++on_pool;
                  if (info && info->server_id.starts_with("s")) ++answered;
                  if (++finished == callers) all_finished.set_value();
                },
                asio::detached);
          }
        },
        asio::detached);
    ASSERT_EQ(all_finished.get_future().wait_for(20s), std::future_status::ready);
    EXPECT_EQ(on_pool, callers);
    EXPECT_EQ(answered, callers);
    pool.stop();
    pool.join();
  }

  {
    SCOPED_TRACE("a caller on another io_context than the connection's");
    // Before the driver's thread, so that it ends after that thread: the driver hands the last
    // outcome over by posting to it, and may still be inside that post when the caller has run.
    asio::io_context caller_io;
    devserver::testing::ServerLoop driver(1);
    asio::io_context& driver_io = driver.context();
    std::promise<std::optional<VesperChatClient>> connected;
    asio::co_spawn(
        driver_io,
        [&]() -> asio::awaitable<void> {
          auto client = co_await VesperChatClient::connect(listener.address());
          connected.set_value(client ? std::optional(std::move(*client)) : std::nullopt);
        },
        asio::detached);
    auto client = connected.get_future().get();
    std::optional<Info> outcome;
    bool done = false, on_caller_io = false, on_driver_io = true;
    if (client) {
      asio::co_spawn(
          caller_io,
          [&]() -> asio::awaitable<void> {
            for (int i = 0; i < 3; ++i)
              outcome = co_await client->get_info(current_context());
            on_caller_io = caller_io.get_executor().running_in_this_thread();
            on_driver_io = driver_io.get_executor().running_in_this_thread();
            done = true;
          },
          asio::detached);
      EXPECT_TRUE(run_until(caller_io, [&] { return done; }));
    }
    client.reset();
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome_text(*outcome), "s2");
    EXPECT_TRUE(on_caller_io);
    EXPECT_FALSE(on_driver_io);
  }
}

// Each call keeps its own deadline, whatever order the deadlines come in and however many calls
// have ended before them: here a call with a near deadline comes after one with a later deadline,
// which is answered only once the first has expired.
TEST(CallQueue, EveryCallExpiresAtItsOwnDeadline) {
  LogCapture log(log_target, Level::debug);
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
          // The later one, beyond the usual ten seconds: answered only once the near one ended.
          if (request.context.deadline.secs > 10) {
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
        // Far enough off that the near one's expiry and the answer after it come first on any
        // machine.
        later_context.deadline = WallClock::now() + 60s;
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
  EXPECT_EQ(log.count_ending(Level::err, ": DeadlineExceeded"), 1u);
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
