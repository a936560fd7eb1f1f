// "Keep the room list up to date": the event poller follows the server's event stream beside the
// messages, against a chat server whose stream the test writes. From where the stream's first
// answer stood, rooms that appear and go change the list; the stream is asked at most once a
// second, only while the preference is on, and waits after a refusal while the messages go on.

#include <gtest/gtest.h>

#include "app/app_fixture.hpp"
#include "app/servers.hpp"

namespace vesper::app {
namespace {

using namespace testing_support;
using namespace std::chrono_literals;
namespace requests = chat::requests;
namespace responses = chat::responses;
namespace events = chat::events;

// A chat server with an event stream and a message history, answering only the poller's two
// questions. Its stream's bound is exclusive, as the development server's is.
class Stream {
 public:
  std::size_t page = SIZE_MAX;  // the most messages one answer holds

  void add_event(chat::Event event) {
    std::lock_guard lock(mutex_);
    events_.emplace_back(static_cast<std::uint32_t>(events_.size() + 1), std::move(event));
  }
  void add_message(std::int64_t id) {
    std::lock_guard lock(mutex_);
    messages_.push_back(text_message(id, "message " + std::to_string(id)));
  }
  // The next `count` stream questions fail as calls, the connection staying up.
  void fail_next(int count) {
    std::lock_guard lock(mutex_);
    failures_ = count;
  }

  struct Question {
    std::uint32_t index;
    std::chrono::steady_clock::time_point at;  // when it reached the server
  };
  std::vector<Question> questions() {
    std::lock_guard lock(mutex_);
    return questions_;
  }
  std::size_t message_questions() {
    std::lock_guard lock(mutex_);
    return message_questions_;
  }

  chat::VesperChatResponse answer(const chat::VesperChatRequest& request) {
    std::lock_guard lock(mutex_);
    if (const auto* since = std::get_if<requests::GetMessagesSince>(&request)) {
      ++message_questions_;
      return responses::GetMessagesSince{page_since(messages_, since->id, page, false)};
    }
    const auto* poll = std::get_if<requests::PollEventsSince>(&request);
    if (!poll) throw std::runtime_error("not scripted");
    questions_.push_back({poll->index, std::chrono::steady_clock::now()});
    if (failures_ > 0) {
      --failures_;
      throw std::runtime_error("scripted failure");
    }
    std::vector<std::pair<std::uint32_t, chat::Event>> after;
    for (const auto& numbered : events_) {
      if (numbered.first > poll->index) after.push_back(numbered);
    }
    return responses::PollEventsSince{std::move(after)};
  }

 private:
  std::mutex mutex_;
  std::vector<std::pair<std::uint32_t, chat::Event>> events_;
  std::vector<chat::Message> messages_;
  std::vector<Question> questions_;
  std::size_t message_questions_ = 0;
  int failures_ = 0;
};

class RoomEvents : public AppTest {
 protected:
  std::shared_ptr<Stream> stream = std::make_shared<Stream>();
  ScriptedChatServer chat{[stream = stream](const chat::VesperChatRequest& request) {
    return stream->answer(request);
  }};

  void sign_in_and_list_the_server(bool follow = true) {
    app.preferences.keep_room_list_up_to_date = follow;
    sign_in_locally();
    app.active_servers.emplace();
    app.active_servers->push_back(server("lobby", "127.0.0.1", chat.port()));
    lobby().rooms = {room(1, "general")};
  }
  CServer& lobby() { return app.active_servers->front(); }
  std::vector<std::string> rooms() {
    std::vector<std::string> ids;
    for (const auto& listed : lobby().rooms)
      ids.push_back(listed.roomid);
    return ids;
  }
  bool lists(std::vector<std::string> ids) {
    return frames_until([&] { return rooms() == ids; });
  }
  bool asked_at_least(std::size_t count) {
    return frames_until([&] { return stream->questions().size() >= count; });
  }
  std::string stream_log_line() const {
    return "Event poller of \"lobby\" at " + chat.address() + " could not follow the rooms (";
  }
};

TEST_F(RoomEvents, OffByDefaultTheStreamIsNeverAsked) {
  EXPECT_FALSE(Preferences{}.keep_room_list_up_to_date);
  stream->add_event(events::NewRoom{room(2, "dev")});
  sign_in_and_list_the_server(false);
  ASSERT_TRUE(frames_until([&] { return stream->message_questions() >= 3; }));
  EXPECT_TRUE(stream->questions().empty());
  EXPECT_EQ(rooms(), (std::vector<std::string>{"general"}));
}

TEST_F(RoomEvents, RoomsAppearAndGoFromWhereTheFirstAnswerStood) {
  // The history: the rooms fetched with the server are already what it left.
  stream->add_event(events::NewRoom{room(1, "general")});
  stream->add_event(events::DeleteRoom{"general"});
  stream->add_event(events::NewMessage{text_message(1, "old")});
  sign_in_and_list_the_server();
  ASSERT_TRUE(asked_at_least(2));
  EXPECT_EQ(rooms(), (std::vector<std::string>{"general"}));
  EXPECT_TRUE(lobby().messages.empty()) << "messages come from the messages' own question";

  stream->add_event(events::NewRoom{room(2, "dev")});
  ASSERT_TRUE(lists({"general", "dev"}));
  app.selected_room_id = "general";
  stream->add_event(events::None{});
  stream->add_event(events::DeleteRoom{"general"});
  ASSERT_TRUE(lists({"dev"}));
  EXPECT_EQ(app.selected_room_id, "");
  EXPECT_EQ(lobby().last_event_index, 6);

  const auto questions = stream->questions();
  EXPECT_EQ(questions[0].index, 0u);
  EXPECT_EQ(questions[1].index, 3u) << "the first answer's last index, whatever its kind";
  EXPECT_EQ(log.count_starting(err, "Event poller of"), 0u);
}

// With fast history the messages of a long history are asked for back to back; the stream still
// waits a second after each answer, so its questions reach the server at least that far apart.
TEST_F(RoomEvents, TheStreamIsAskedAtMostOnceASecondWhileMessagesCatchUp) {
  stream->page = 10;
  for (std::int64_t id = 1; id <= 300; ++id)
    stream->add_message(id);
  app.preferences.fast_history = true;
  sign_in_and_list_the_server();
  ASSERT_TRUE(frames_until([&] { return lobby().messages.size() == 300; }));
  ASSERT_TRUE(asked_at_least(3));
  const auto questions = stream->questions();
  EXPECT_GT(stream->message_questions(), questions.size());
  for (std::size_t i = 1; i < questions.size(); ++i) {
    EXPECT_GE(questions[i].at - questions[i - 1].at, 1s) << "question " << i;
  }
}

TEST_F(RoomEvents, ARefusedStreamWaitsLongerEachTimeWhileTheMessagesGoOn) {
  stream->fail_next(2);
  sign_in_and_list_the_server();
  ASSERT_TRUE(asked_at_least(3));
  const auto messages_then = stream->message_questions();
  const auto questions = stream->questions();
  EXPECT_GE(questions[1].at - questions[0].at, 1s);
  EXPECT_GE(questions[2].at - questions[1].at, 2s);
  EXPECT_EQ(questions[2].index, 0u) << "the first answer is yet to come";
  EXPECT_EQ(log.count_starting(err, stream_log_line()), 2u);
  EXPECT_GE(messages_then, 3u);
  EXPECT_EQ(log.count_starting(err, "Event poller of \"lobby\" at " + chat.address() + " lost"),
            0u);

  stream->add_event(events::NewRoom{room(2, "dev")});
  ASSERT_TRUE(lists({"general", "dev"}));
}

TEST_F(RoomEvents, AfterALostConnectionTheStreamResumesFromItsPosition) {
  stream->add_event(events::NewRoom{room(1, "general")});
  sign_in_and_list_the_server();
  ASSERT_TRUE(asked_at_least(2));
  chat.stop();
  ASSERT_TRUE(frames_until([&] { return log.count_starting(err, "Event poller of") >= 1; }));
  const auto asked = stream->questions().size();
  stream->add_event(events::NewRoom{room(2, "dev")});
  chat.start();
  ASSERT_TRUE(lists({"general", "dev"}));
  const auto questions = stream->questions();
  ASSERT_GT(questions.size(), asked);
  EXPECT_EQ(questions[asked].index, 1u);
}

TEST_F(RoomEvents, TurningThePreferenceOffStopsTheQuestions) {
  sign_in_and_list_the_server();
  ASSERT_TRUE(asked_at_least(2));
  app.preferences.keep_room_list_up_to_date = false;
  app.step();
  const auto asked = stream->questions().size();
  const auto messages_then = stream->message_questions();
  ASSERT_TRUE(frames_until([&] { return stream->message_questions() >= messages_then + 2; }));
  EXPECT_LE(stream->questions().size(), asked + 1);  // one may have been on its way

  stream->add_event(events::NewRoom{room(2, "dev")});
  app.preferences.keep_room_list_up_to_date = true;
  ASSERT_TRUE(lists({"general", "dev"})) << "picked up where it stood";
}

}  // namespace
}  // namespace vesper::app
