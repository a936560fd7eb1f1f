// What counts as a new message: the unread marks of rooms and servers, the arrivals the message
// view jumps to, and the notices told to the desktop while the window is elsewhere.

#include <gtest/gtest.h>

#include "app/app_fixture.hpp"
#include "app/records.hpp"
#include "app/servers.hpp"

namespace vesper::app {
namespace {

using namespace testing_support;
using namespace std::chrono_literals;
namespace events = chat::events;

constexpr const char* own_userid = "@ann:127.0.0.1";  // the signed-in user of AppTest
constexpr const char* other_userid = "@bob:127.0.0.1";

chat::Message message_by(std::int64_t id, std::string userid, std::string roomid = "general",
                         std::string text = "hello") {
  auto message = text_message(id, std::move(text), std::move(roomid));
  message.user.userid = std::move(userid);
  return message;
}

class Arrivals : public AppTest {
 protected:
  std::vector<MessageNotice> notices;
  VesperApp listening{driver.runtime(), nullptr,
                      [this](MessageNotice notice) { notices.push_back(std::move(notice)); }};

  void SetUp() override {
    listening.current_user = user();
    listening.active_servers.emplace();
    listening.active_servers->push_back(server("lobby"));
    lobby().rooms = {room(1, "general"), room(2, "dev"), room(3, "quiet")};
    listening.selected_server_id = "lobby";
    listening.selected_room_id = "quiet";
    listening.window_focused = false;
  }
  CServer& lobby() { return listening.active_servers->front(); }

  void deliver(std::vector<chat::Message> messages, bool live = true) {
    EventBatch batch{"lobby", {}, "127.0.0.1", nowhere_port, live};
    for (auto& message : messages) {
      const auto id = message.id;
      batch.events.emplace_back(id, events::NewMessage{std::move(message)});
    }
    listening.event_channel.sender.send(std::move(batch));
    listening.step();
  }
  std::uint32_t unread(std::string_view roomid) const {
    return listening.arrivals.unread({"127.0.0.1", nowhere_port}, roomid);
  }
};

TEST_F(Arrivals, WhatCounts) {
  chat::Message reaction = message_by(1, other_userid);
  reaction.data = chat::content::Reaction{1, "+1"};
  struct Case {
    const char* what;
    std::vector<chat::Message> messages;
    bool live;
    std::uint32_t unread;  // in general
    std::uint64_t arrivals;
    std::size_t notices;
  };
  const std::vector<Case> cases = {
      {"history: a first fetch or a catch-up", {message_by(1, other_userid)}, false, 0, 0, 0},
      {"news by someone else", {message_by(1, other_userid)}, true, 1, 1, 1},
      {"the user's own", {message_by(1, own_userid)}, true, 0, 1, 0},
      {"not a text", {reaction}, true, 0, 0, 0},
      {"another room", {message_by(1, other_userid, "dev")}, true, 0, 0, 1},
      {"a message held already, sent again",
       {message_by(1, other_userid), message_by(1, other_userid)},
       true,
       1,
       1,
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    lobby().messages.clear();
    lobby().text_index = {};
    listening.arrivals.clear();
    notices.clear();
    deliver(c.messages, c.live);
    EXPECT_EQ(unread("general"), c.unread);
    EXPECT_EQ(listening.arrivals.arrivals("general"), c.arrivals);
    EXPECT_EQ(notices.size(), c.notices);
  }

  // The room in view is read as its messages come, but they still arrive and are told.
  notices.clear();
  listening.arrivals.clear();
  listening.selected_room_id = "general";
  deliver({message_by(2, other_userid)});
  EXPECT_EQ(unread("general"), 0u);
  EXPECT_EQ(listening.arrivals.arrivals("general"), 1u);
  EXPECT_EQ(notices.size(), 1u);
}

TEST_F(Arrivals, ServersSumTheirRoomsAndShowingARoomReadsIt) {
  deliver({message_by(1, other_userid), message_by(2, other_userid),
           message_by(3, other_userid, "dev")});
  EXPECT_EQ(unread("general"), 2u);
  EXPECT_EQ(unread("dev"), 1u);
  EXPECT_EQ(listening.arrivals.unread(lobby()), 3u);

  listening.selected_room_id = "general";
  listening.step();
  EXPECT_EQ(unread("general"), 0u);
  EXPECT_EQ(listening.arrivals.unread(lobby()), 1u);
  EXPECT_EQ(listening.arrivals.arrivals("general"), 2u);  // the jump's count stays

  // A room no longer listed no longer adds to its server's mark.
  lobby().rooms = {room(1, "general")};
  EXPECT_EQ(listening.arrivals.unread(lobby()), 0u);
}

TEST_F(Arrivals, ANoticeNamesTheRoomServerAuthorAndText) {
  deliver({message_by(1, other_userid, "dev", "lunch?")});
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].room, "dev");
  EXPECT_EQ(notices[0].server, "lobby");
  EXPECT_EQ(notices[0].author, "@bob");
  EXPECT_EQ(notices[0].text, "lunch?");
}

// As clicks in the server and room lists would; the window comes up whatever is still listed.
TEST_F(Arrivals, AClickedNoticeOpensItsRoomAndRaisesTheWindow) {
  listening.active_servers->push_back(server("other", "127.0.0.1", nowhere_port + 1));
  listening.active_servers->back().rooms = {room(1, "random")};
  struct Case {
    const char* what;
    NoticeClick click;
    std::string server;
    std::string room;
  };
  const Case cases[] = {
      {"a room of the selected server", {"dev", "lobby"}, "lobby", "dev"},
      {"a room of another server", {"random", "other"}, "other", "random"},
      {"a room deleted since, on another server", {"gone", "other"}, "other", ""},
      {"a room deleted since, on the selected server", {"gone", "lobby"}, "lobby", "quiet"},
      {"a server left since", {"dev", "left"}, "lobby", "quiet"},
  };
  for (const auto& [what, click, server, room] : cases) {
    SCOPED_TRACE(what);
    listening.selected_server_id = "lobby";
    listening.selected_room_id = "quiet";
    ASSERT_TRUE(listening.notice_click_channel.sender.send(click));
    listening.step();
    EXPECT_EQ(listening.selected_server_id, server);
    EXPECT_EQ(listening.selected_room_id, room);
    EXPECT_TRUE(std::exchange(listening.raise_window, false));
  }
}

TEST_F(Arrivals, NoNoticeWhileFocusedOrWhenTurnedOff) {
  listening.window_focused = true;
  deliver({message_by(1, other_userid)});
  listening.window_focused = false;
  listening.preferences.desktop_notifications = false;
  deliver({message_by(2, other_userid)});
  EXPECT_TRUE(notices.empty());
  EXPECT_EQ(unread("general"), 2u);  // the marks are there all the same
}

TEST_F(Arrivals, ALogoutForgetsTheCounts) {
  deliver({message_by(1, other_userid)});
  ASSERT_EQ(unread("general"), 1u);
  listening.forget_account();
  EXPECT_EQ(unread("general"), 0u);
  EXPECT_EQ(listening.arrivals.arrivals("general"), 0u);
}

// The poller tells history from news: what its first answers bring (however many it takes) is
// history, and so is what it catches up with after losing the server.
class LiveMessages : public Arrivals {
 protected:
  std::mutex mutex;
  std::vector<chat::Message> held;  // on the server
  bool inclusive = false;
  bool failing = false;
  std::size_t quiet_answers = 0;  // that brought nothing beyond the position asked from
  ScriptedChatServer chat{[this](const chat::VesperChatRequest& request) {
    const auto* since = std::get_if<chat::requests::GetMessagesSince>(&request);
    if (!since) throw std::runtime_error("not scripted");
    std::lock_guard lock(mutex);
    if (failing) throw std::runtime_error("scripted failure");
    // A server that answers a long history in parts.
    std::vector<chat::Message> found = page_since(held, since->id, 2, inclusive);
    if (std::none_of(found.begin(), found.end(),
                     [&](const chat::Message& message) { return message.id > since->id; })) {
      ++quiet_answers;
    }
    return chat::responses::GetMessagesSince{std::move(found)};
  }};

  void SetUp() override {
    Arrivals::SetUp();
    lobby() = server("lobby", "127.0.0.1", chat.port());
    lobby().rooms = {room(1, "general")};
  }
  void restart_with(bool inclusive_bound) {
    listening.forget_account();
    {
      std::lock_guard lock(mutex);
      held.clear();
      inclusive = inclusive_bound;
    }
    SetUp();
  }
  void post(std::int64_t id) {
    std::lock_guard lock(mutex);
    held.push_back(message_by(id, other_userid));
  }
  void set_failing(bool failing_now) {
    std::lock_guard lock(mutex);
    failing = failing_now;
  }
  std::uint32_t unread() const {
    return listening.arrivals.unread({"127.0.0.1", chat.port()}, "general");
  }
  bool holds(std::size_t count) {
    return driver.run_frames_until(listening, [&] { return lobby().messages.size() == count; });
  }
  std::size_t quiet_answers_now() {
    std::lock_guard lock(mutex);
    return quiet_answers;
  }
  // Until the server has answered that it has nothing more: the poller has caught up.
  bool caught_up() {
    const auto before = quiet_answers_now();
    return driver.run_frames_until(listening, [&] { return quiet_answers_now() > before; });
  }
};

TEST_F(LiveMessages, AHistoryInPartsIsNotNewsWhatFollowsIs) {
  for (const auto inclusive_bound : {false, true}) {
    SCOPED_TRACE(inclusive_bound ? "inclusive bound" : "exclusive bound");
    restart_with(inclusive_bound);
    for (std::int64_t id = 1; id <= 5; ++id)
      post(id);
    ASSERT_TRUE(holds(5));
    ASSERT_TRUE(caught_up());
    EXPECT_EQ(unread(), 0u);
    post(6);
    post(7);
    ASSERT_TRUE(holds(7));
    EXPECT_EQ(unread(), 2u);
  }
}

TEST_F(LiveMessages, ACatchUpAfterALostServerIsNotNews) {
  post(1);
  ASSERT_TRUE(holds(1));
  ASSERT_TRUE(caught_up());
  set_failing(true);
  ASSERT_TRUE(driver.run_frames_until(
      listening, [&] { return log.count_starting(err, "Event poller of") >= 1; }));
  post(2);  // while the poller waits to reconnect
  set_failing(false);
  ASSERT_TRUE(holds(2));
  EXPECT_EQ(unread(), 0u);
  ASSERT_TRUE(caught_up());
  post(3);
  ASSERT_TRUE(holds(3));
  EXPECT_EQ(unread(), 1u);
}

}  // namespace
}  // namespace vesper::app
