// The event poller through the frame step, against a chat server whose answers the test scripts:
// its position, an inclusive bound, a long history, failures and reconnection, and stopping.

#include <gtest/gtest.h>

#include "app/app_fixture.hpp"
#include "app/servers.hpp"

namespace vesper::app {
namespace {

using namespace testing_support;
using namespace std::chrono_literals;
namespace requests = chat::requests;
namespace responses = chat::responses;

// A chat server that holds a message history and answers only GetMessagesSince.
class History {
 public:
  bool inclusive = false;       // answer from the id asked for rather than after it
  std::size_t page = SIZE_MAX;  // the most messages one answer holds, as servers cap their answers

  void add(std::int64_t id) {
    std::lock_guard lock(mutex_);
    messages_.push_back(text_message(id, "message " + std::to_string(id)));
  }
  // The next `count` questions are answered with a failure of the call itself.
  void fail_next(int count) {
    std::lock_guard lock(mutex_);
    failures_ = count;
  }
  void refuse_next(int count) {
    std::lock_guard lock(mutex_);
    refusals_ = count;
  }

  struct Question {
    std::string userid;
    std::int64_t position;
    std::chrono::steady_clock::time_point at;  // when it reached the server
  };
  std::vector<Question> questions() {
    std::lock_guard lock(mutex_);
    return questions_;
  }
  std::size_t asked_by(const std::string& userid) {
    std::size_t count = 0;
    for (const auto& question : questions())
      count += question.userid == userid;
    return count;
  }

  chat::VesperChatResponse answer(const chat::VesperChatRequest& request) {
    const auto* since = std::get_if<requests::GetMessagesSince>(&request);
    if (!since) throw std::runtime_error("not scripted");
    std::lock_guard lock(mutex_);
    questions_.push_back({since->userid, since->id, std::chrono::steady_clock::now()});
    if (failures_ > 0) {
      --failures_;
      throw std::runtime_error("scripted failure");
    }
    if (refusals_ > 0) {
      --refusals_;
      return responses::GetMessagesSince{tl::unexpected(ErrorCode::NotInServer)};
    }
    return responses::GetMessagesSince{page_since(messages_, since->id, page, inclusive)};
  }

 private:
  std::mutex mutex_;
  std::vector<chat::Message> messages_;
  std::vector<Question> questions_;
  int failures_ = 0;
  int refusals_ = 0;
};

class Poller : public AppTest {
 protected:
  std::shared_ptr<History> history = std::make_shared<History>();
  ScriptedChatServer chat{[history = history](const chat::VesperChatRequest& request) {
    return history->answer(request);
  }};

  void sign_in_and_list_the_server(std::string username = "@ann:127.0.0.1") {
    sign_in_locally();
    app.current_user->username = std::move(username);
    app.active_servers.emplace();
    app.active_servers->push_back(server("lobby", "127.0.0.1", chat.port()));
  }
  CServer& lobby() { return app.active_servers->front(); }
  std::vector<std::int64_t> held() {
    std::vector<std::int64_t> ids;
    for (const auto& message : lobby().messages)
      ids.push_back(message.id);
    return ids;
  }
  bool holds(std::vector<std::int64_t> ids) {
    return frames_until([&] { return held() == ids; });
  }
  bool asked_at_least(std::size_t count) {
    return frames_until([&] { return history->questions().size() >= count; });
  }
};

TEST_F(Poller, SendsEachMessageAsAnEventAndAsksOnFromTheLast) {
  for (const std::int64_t id : {4, 5, 6})
    history->add(id);
  sign_in_and_list_the_server();
  ASSERT_TRUE(holds({4, 5, 6}));
  EXPECT_EQ(lobby().last_event_index, 6);
  ASSERT_TRUE(asked_at_least(2));
  const auto questions = history->questions();
  EXPECT_EQ(questions[0].position, 0);
  EXPECT_EQ(questions[1].position, 6);
  EXPECT_EQ(questions[0].userid, "@ann:127.0.0.1");
}

TEST_F(Poller, ARepeatedLastMessageIsHeldOnce) {
  history->inclusive = true;
  for (const std::int64_t id : {4, 5, 6})
    history->add(id);
  sign_in_and_list_the_server();
  ASSERT_TRUE(holds({4, 5, 6}));
  ASSERT_TRUE(asked_at_least(3));  // 6 came back twice more
  history->add(7);
  ASSERT_TRUE(holds({4, 5, 6, 7}));
}

TEST_F(Poller, ALongHistoryArrivesWhole) {
  for (std::int64_t id = 1; id <= 2000; ++id)
    history->add(id);
  sign_in_and_list_the_server();
  ASSERT_TRUE(frames_until([&] { return lobby().messages.size() == 2000; }));
  EXPECT_EQ(lobby().last_event_index, 2000);
  EXPECT_EQ(log.count_starting(err, "Lost"), 0u);
}

// With fast history on, a page that brought news is followed by the next question at once, not
// after the poll interval (a second) as without it. An answer that only repeats the last message
// (an inclusive bound) is no news, so the poller waits after it rather than asking in a tight
// loop. Both are told from the times the questions reached the server: a wait of the poll
// interval makes the gap after it at least that long, however slow the machine.
class FastHistory : public Poller, public ::testing::WithParamInterface<bool> {};

TEST_P(FastHistory, AsksAgainAtOnceWhileAnswersBringNews) {
  constexpr auto poll_interval = 1s;
  history->page = 10;
  history->inclusive = GetParam();
  for (std::int64_t id = 1; id <= 300; ++id)
    history->add(id);
  app.preferences.fast_history = true;
  sign_in_and_list_the_server();
  ASSERT_TRUE(frames_until([&] { return lobby().messages.size() == 300; }));
  // The first question from the last message gets no news; the poller asks again from there
  // after its wait.
  const auto from_the_end = [&] {
    std::vector<History::Question> found;
    for (const auto& question : history->questions()) {
      if (question.position == 300) found.push_back(question);
    }
    return found;
  };
  ASSERT_TRUE(frames_until([&] { return from_the_end().size() >= 2; }));
  const auto questions = history->questions();
  const auto caught_up = from_the_end();
  // Each page after the first repeats one message under an inclusive bound.
  const auto pages = static_cast<std::size_t>(
      std::find_if(questions.begin(), questions.end(),
                   [](const History::Question& question) { return question.position == 300; }) -
      questions.begin());
  EXPECT_LE(pages, GetParam() ? 34u : 30u);
  // Waiting after each page would have spaced every question from the next by the interval.
  EXPECT_LT(caught_up[0].at - questions.front().at, pages * poll_interval);
  EXPECT_GE(caught_up[1].at - caught_up[0].at, poll_interval);
  EXPECT_EQ(log.count_starting(err, "Lost"), 0u);
}

INSTANTIATE_TEST_SUITE_P(Bounds, FastHistory, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Inclusive" : "Exclusive"; });

TEST_F(Poller, RefusalsAreAskedAgain) {
  history->refuse_next(2);
  history->add(1);
  sign_in_and_list_the_server();
  ASSERT_TRUE(holds({1}));
  EXPECT_EQ(history->questions().size(), 3u);
}

TEST_F(Poller, AFailedCallIsRetriedAfterAPauseFromTheSamePosition) {
  for (const std::int64_t id : {1, 2})
    history->add(id);
  sign_in_and_list_the_server();
  ASSERT_TRUE(holds({1, 2}));
  history->fail_next(1);
  ASSERT_TRUE(frames_until([&] {
    return log.count_starting(err, "Event poller of \"lobby\" at " + chat.address() +
                                       " lost the server (Server(") == 1;
  }));
  history->add(3);
  ASSERT_TRUE(holds({1, 2, 3}));
  const auto questions = history->questions();
  ASSERT_GE(questions.size(), 3u);
  EXPECT_EQ(questions[1].position, 2);  // the failed one
  EXPECT_EQ(questions[2].position, 2);  // after reconnecting
}

TEST_F(Poller, ALostConnectionIsReopenedAndPollingResumes) {
  for (const std::int64_t id : {1, 2})
    history->add(id);
  sign_in_and_list_the_server();
  ASSERT_TRUE(holds({1, 2}));
  const auto asked = history->questions().size();
  chat.stop();
  ASSERT_TRUE(frames_until([&] { return log.count_starting(err, "Event poller of") >= 1; }));
  chat.start();
  history->add(3);
  ASSERT_TRUE(holds({1, 2, 3}));
  const auto questions = history->questions();
  ASSERT_GT(questions.size(), asked);
  EXPECT_EQ(questions[asked].position, 2);
}

TEST_F(Poller, ForgettingTheAccountStopsItsPolling) {
  history->add(1);
  sign_in_and_list_the_server("@ann:127.0.0.1");
  ASSERT_TRUE(holds({1}));
  app.forget_account();
  const auto asked_by_ann = history->asked_by("@ann:127.0.0.1");

  // The next account on the same server gets a poller of its own, and the old one stays quiet.
  sign_in_and_list_the_server("@bob:127.0.0.1");
  ASSERT_TRUE(holds({1}));
  ASSERT_TRUE(frames_until([&] { return history->asked_by("@bob:127.0.0.1") >= 3; }));
  EXPECT_LE(history->asked_by("@ann:127.0.0.1"), asked_by_ann + 1);  // one may have been on its way
  EXPECT_EQ(app.event_pollers.size(), 1u);
}

TEST_F(Poller, LeavingStopsItAndARelistedServerGetsANewOne) {
  history->add(1);
  sign_in_and_list_the_server();
  ASSERT_TRUE(holds({1}));
  app.leave_server_channel.sender.send(LeftServer{"lobby", "127.0.0.1", chat.port()});
  app.step();
  EXPECT_TRUE(app.event_pollers.empty());
  const auto asked = history->questions().size();
  driver.run_frames_for(app, 1500ms);
  EXPECT_LE(history->questions().size(), asked + 1);

  app.server_data_channel.sender.send(server("lobby", "127.0.0.1", chat.port()));
  history->add(2);
  ASSERT_TRUE(holds({1, 2}));
  EXPECT_EQ(app.event_pollers.size(), 1u);
}

TEST_F(Poller, EndsWithTheApplication) {
  auto own = std::make_unique<VesperApp>(driver.runtime());
  own->current_user = user();
  own->active_servers.emplace();
  own->active_servers->push_back(server("lobby", "127.0.0.1", chat.port()));
  ASSERT_TRUE(driver.run_frames_until(*own, [&] { return history->questions().size() >= 2; }));
  own.reset();
  const auto asked = history->questions().size();
  driver.run_frames_for(app, 1500ms);
  EXPECT_LE(history->questions().size(), asked + 1);
}

}  // namespace
}  // namespace vesper::app
