// The pause before each further attempt to reach a server: the schedule itself, and every job that
// keeps one (signing in, fetching a joined server, joining, the event poller's reconnection),
// shown by the pauses it asks for, each wait skipped rather than waited out.

#include <gtest/gtest.h>

#include <asio/experimental/as_tuple.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <charconv>

#include "app/app_fixture.hpp"
#include "app/servers.hpp"
#include "src/app/jobs.hpp"

namespace vesper::app {
namespace {

using namespace testing_support;
using namespace std::chrono_literals;
using Seconds = std::vector<std::int64_t>;

// What every schedule yields, failure after failure.
const Seconds schedule{1, 2, 4, 8, 16, 30, 30};

std::int64_t whole_seconds(std::chrono::milliseconds length) {
  return std::chrono::duration_cast<std::chrono::seconds>(length).count();
}

TEST(RetryPause, DoublesFromOneSecondUpToThirtyAndStartsAgainAfterAReset) {
  job::RetryPause pause;
  Seconds taken;
  for (std::size_t i = 0; i < schedule.size(); ++i)
    taken.push_back(whole_seconds(pause.take()));
  EXPECT_EQ(taken, schedule);
  pause.reset();
  EXPECT_EQ(pause.take(), 1s);
  EXPECT_EQ(pause.take(), 2s);
}

// The pauses named by the log lines that start with `prefix` and end "in N s", in order.
Seconds pauses_logged(LogCapture& log, spdlog::level::level_enum level, const std::string& prefix) {
  Seconds pauses;
  for (const auto& line : log.lines()) {
    if (line.level != level || !line.text.starts_with(prefix)) continue;
    const auto in = line.text.rfind(" in ");
    std::int64_t seconds = -1;
    const char* first = line.text.data() + in + 4;
    std::from_chars(first, line.text.data() + line.text.size(), seconds);
    pauses.push_back(seconds);
  }
  return pauses;
}

using RetrySchedules = AppTest;

TEST_F(RetrySchedules, SigningInAgainFromTheSavedLogin) {
  app.saved_username = "@ann:127.0.0.1";
  app.saved_token = "ann-token";
  app.saved_auth_address = nowhere;
  auto& attempt = app.automatic_sign_in;
  for (const auto expected : schedule) {
    SCOPED_TRACE(expected);
    // The frame that sees an attempt end without a user sets the next one a pause from its own
    // "now", which lies between the two readings around it.
    const auto give_up = std::chrono::steady_clock::now() + 20s;
    for (;;) {
      const auto before = std::chrono::steady_clock::now();
      app.step();
      const auto after = std::chrono::steady_clock::now();
      if (attempt.next_attempt != std::chrono::steady_clock::time_point{}) {
        EXPECT_GE(attempt.next_attempt - before, std::chrono::seconds(expected));
        EXPECT_LE(attempt.next_attempt - after, std::chrono::seconds(expected));
        break;
      }
      ASSERT_LT(after, give_up);
      driver.wait_for_wake(50ms);
    }
    attempt.next_attempt = {};  // skip the wait itself
  }
  EXPECT_EQ(log.count(err, "Error fetching data: UnableToConnectToServer"), schedule.size());
}

TEST_F(RetrySchedules, FetchingAJoinedServerAgain) {
  sign_in_locally();
  app.current_user->server_addresses = {nowhere};
  const std::string failed = "Could not fetch the server at \"" + nowhere + "\"";
  for (std::size_t failures = 1; failures <= schedule.size(); ++failures) {
    ASSERT_TRUE(frames_until([&] { return log.count_starting(err, failed) == failures; }));
    app.server_connections.at(*ServerAddress::split(nowhere))
        .refetch_at = {};  // skip the wait itself
  }
  EXPECT_EQ(pauses_logged(log, err, failed), schedule);
}

TEST_F(RetrySchedules, JoiningAgainAndAfterASuccessFromTheStart) {
  sign_in_locally();
  app.current_user->server_addresses = {nowhere};
  const std::string failed = "Could not join the server at \"" + nowhere + "\"";
  app.add_server_channel.sender.send(nowhere);
  for (std::size_t failures = 1; failures <= schedule.size(); ++failures) {
    ASSERT_TRUE(frames_until([&] { return log.count_starting(err, failed) == failures; }));
    app.join_retries.at(*ServerAddress::split(nowhere)).at = {};  // skip the wait itself
  }
  EXPECT_EQ(pauses_logged(log, err, failed), schedule);

  // A join that succeeds (here another's, for the same address) ends the retries; the next
  // failure starts the schedule afresh.
  ASSERT_TRUE(frames_until([&] { return log.count_starting(err, failed) == schedule.size() + 1; }));
  app.join_server_channel.sender.send(nowhere);
  ASSERT_TRUE(frames_until([&] { return app.join_retries.empty(); }));
  app.add_server_channel.sender.send(nowhere);
  ASSERT_TRUE(frames_until([&] { return log.count_starting(err, failed) == schedule.size() + 2; }));
  EXPECT_EQ(pauses_logged(log, err, failed).back(), 1);
}

// The poller's reconnection, with its waits taken in hand: each pause it asks for is noted and
// passes at once, until enough are noted; then the poller waits until it is stopped.
class PollerPauses {
 public:
  explicit PollerPauses(std::size_t wanted) : wanted_(wanted) {}

  PauseWait wait() {
    return [this](std::chrono::milliseconds length) -> asio::awaitable<void> {
      std::size_t noted = 0;
      {
        std::lock_guard lock(mutex_);
        pauses_.push_back(whole_seconds(length));
        noted = pauses_.size();
      }
      if (noted < wanted_) co_return;
      asio::steady_timer forever(co_await asio::this_coro::executor,
                                 asio::steady_timer::time_point::max());
      co_await forever.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
    };
  }
  Seconds pauses() {
    std::lock_guard lock(mutex_);
    return pauses_;
  }

 private:
  const std::size_t wanted_;
  std::mutex mutex_;
  Seconds pauses_;
};

TEST_F(RetrySchedules, ThePollerReconnectingToAServerThatIsDown) {
  PollerPauses noted(schedule.size());
  const auto poller = start_event_poller(driver.executor(), {"127.0.0.1", nowhere_port}, "lobby",
                                         "ann-token", "@ann:127.0.0.1", app.event_channel.sender,
                                         app.poller_state_channel.sender, PollPacing::every_second,
                                         0, {}, noted.wait());
  ASSERT_TRUE(frames_until([&] { return noted.pauses().size() == schedule.size(); }));
  poller.stop();
  EXPECT_EQ(noted.pauses(), schedule);
  EXPECT_EQ(pauses_logged(log, err, "Event poller of \"lobby\""), schedule);
}

// Three failed calls, an answer, then another failure: the answer starts the schedule afresh.
TEST_F(RetrySchedules, ThePollerStartsAfreshOnceItIsAnswered) {
  auto calls = std::make_shared<std::atomic<int>>(0);
  ScriptedChatServer server([calls](const chat::VesperChatRequest&) -> chat::VesperChatResponse {
    const int call = ++*calls;
    if (call <= 3 || call == 5) throw std::runtime_error("scripted failure");
    return chat::responses::GetMessagesSince{std::vector<chat::Message>{}};
  });
  PollerPauses noted(5);
  const auto poller = start_event_poller(driver.executor(), {"127.0.0.1", server.port()}, "lobby",
                                         "ann-token", "@ann:127.0.0.1", app.event_channel.sender,
                                         app.poller_state_channel.sender, PollPacing::every_second,
                                         0, {}, noted.wait());
  ASSERT_TRUE(frames_until([&] { return noted.pauses().size() == 5; }));
  poller.stop();
  // Three retries, the second between two questions, and the first retry again.
  EXPECT_EQ(noted.pauses(), (Seconds{1, 2, 4, 1, 1}));
  EXPECT_EQ(pauses_logged(log, err, "Event poller of \"lobby\""), (Seconds{1, 2, 4, 1}));
}

}  // namespace
}  // namespace vesper::app
