#include "src/main/task_runtime.hpp"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "rpc/loopback.hpp"
#include "server/src/types/client.hpp"

namespace vesper {
namespace {

using namespace std::chrono_literals;
using namespace testing_support;

// A bound on waiting for an event that a broken runtime would never bring, so that the test fails
// instead of hanging; the waits end as soon as the event comes.
constexpr auto never_in_a_working_run = 60s;

TaskRuntime started(std::size_t workers) {
  auto runtime = TaskRuntime::start(workers);
  EXPECT_TRUE(runtime.has_value());
  return std::move(*runtime);
}

// The server side on a thread and io_context of its own: answers every get_info of the first
// connection with the id it asked for.
struct AnsweringServer {
  asio::io_context io;
  Listener listener{io};
  std::thread thread;

  AnsweringServer() {
    asio::co_spawn(
        io,
        [this]() -> asio::awaitable<void> {
          Peer peer(co_await listener.accept());
          while (auto message = co_await peer.next_message())
            co_await peer.send_payload(get_info_answer(request_id(*message)));
        },
        asio::detached);
    thread = std::thread([this] { io.run(); });
  }
  ~AnsweringServer() {
    io.stop();
    thread.join();
  }
};

// What a poller does, as the program runs it: on a strand of the runtime, started from outside
// its workers, it connects, then calls, waits for the answer and pauses, again and again. Every
// step must resume on the thread the loop started on, or each poll would cost hops between
// workers.
TEST(TaskRuntime, APollsCallAnswerAndPauseStayOnTheThreadItStartedOn) {
  AnsweringServer server;
  auto runtime = started(4);
  std::promise<std::vector<std::thread::id>> resumed_on;
  auto outcome = resumed_on.get_future();

  asio::co_spawn(
      asio::make_strand(runtime.executor()),
      [&]() -> asio::awaitable<void> {
        std::vector<std::thread::id> threads{std::this_thread::get_id()};
        auto client = co_await chat::VesperChatClient::connect(server.listener.address());
        threads.push_back(std::this_thread::get_id());
        if (!client) {
          resumed_on.set_value({});
          co_return;
        }
        asio::steady_timer pause(co_await asio::this_coro::executor);
        for (int poll = 0; poll < 20; ++poll) {
          const auto answer = co_await client->get_info(rpc::current_context());
          threads.push_back(std::this_thread::get_id());
          if (!answer) break;
          pause.expires_after(1ms);
          co_await pause.async_wait(asio::use_awaitable);
          threads.push_back(std::this_thread::get_id());
        }
        resumed_on.set_value(std::move(threads));
      },
      asio::detached);

  ASSERT_EQ(outcome.wait_for(never_in_a_working_run), std::future_status::ready);
  const auto threads = outcome.get();
  ASSERT_EQ(threads.size(), 2u + 2u * 20u) << "the connection or a call failed";
  EXPECT_NE(threads.front(), std::this_thread::get_id());
  for (const auto& thread : threads)
    EXPECT_EQ(thread, threads.front());
}

// Loops started from outside the workers are shared among them, so that twenty servers' pollers
// do not all wait on one thread.
TEST(TaskRuntime, JobsStartedFromOutsideGoToTheWorkersInTurn) {
  auto runtime = started(2);
  EXPECT_EQ(runtime.workers(), 2u);
  std::promise<std::thread::id> first, second;
  asio::co_spawn(
      runtime.executor(),
      [&]() -> asio::awaitable<void> {
        first.set_value(std::this_thread::get_id());
        co_return;
      },
      asio::detached);
  asio::co_spawn(
      runtime.executor(),
      [&]() -> asio::awaitable<void> {
        second.set_value(std::this_thread::get_id());
        co_return;
      },
      asio::detached);
  auto first_thread = first.get_future(), second_thread = second.get_future();
  ASSERT_EQ(first_thread.wait_for(never_in_a_working_run), std::future_status::ready);
  ASSERT_EQ(second_thread.wait_for(never_in_a_working_run), std::future_status::ready);
  EXPECT_NE(first_thread.get(), second_thread.get());
}

// Shutting down does not wait for a job that waits: its frame is destroyed, and what it holds with
// it, whichever worker it was suspended on.
TEST(TaskRuntime, ShutDownDestroysTheJobsStillWaiting) {
  auto runtime = started(3);
  std::vector<std::weak_ptr<int>> held;
  std::vector<std::future<void>> waiting;
  for (int job = 0; job < 3; ++job) {
    auto holding = std::make_shared<int>(job);
    held.push_back(holding);
    auto suspended = std::make_shared<std::promise<void>>();
    waiting.push_back(suspended->get_future());
    asio::co_spawn(
        runtime.executor(),
        [holding, suspended]() -> asio::awaitable<void> {
          asio::steady_timer never(co_await asio::this_coro::executor,
                                   asio::steady_timer::time_point::max());
          suspended->set_value();  // the wait below starts before this handler returns
          co_await never.async_wait(asio::use_awaitable);
        },
        asio::detached);
  }
  for (auto& suspended : waiting)
    ASSERT_EQ(suspended.wait_for(never_in_a_working_run), std::future_status::ready);

  runtime.shut_down();
  for (const auto& holding : held)
    EXPECT_TRUE(holding.expired());
}

}  // namespace
}  // namespace vesper
