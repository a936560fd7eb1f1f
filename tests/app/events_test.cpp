// Applying the event pollers' answers, starting the pollers, and forgetting the account.

#include <gtest/gtest.h>

#include "app/app_fixture.hpp"

namespace vesper::app {
namespace {

using namespace testing_support;
namespace events = chat::events;

class Events : public AppTest {
 protected:
  void SetUp() override {
    app.active_servers.emplace();
    app.active_servers->push_back(server("lobby"));
  }
  CServer& lobby() { return app.active_servers->front(); }

  void deliver(std::string server_id, std::vector<std::pair<std::int64_t, chat::Event>> batch) {
    app.event_channel.sender.send(EventBatch{std::move(server_id), std::move(batch)});
    app.step();
  }
  static std::vector<std::int64_t> ids(const CServer& server) {
    std::vector<std::int64_t> ids;
    for (const auto& message : server.messages)
      ids.push_back(message.id);
    return ids;
  }
};

TEST_F(Events, LowerIndexesStillApplyAndTheHighestIsKept) {
  deliver("lobby", {{7, events::NewMessage{text_message(7, "seven")}}});
  deliver("lobby", {{5, events::NewRoom{room(5, "dev")}}});
  EXPECT_EQ(lobby().last_event_index, 7);
  EXPECT_EQ(ids(lobby()), (std::vector<std::int64_t>{7}));
  ASSERT_EQ(lobby().rooms.size(), 1u);
  EXPECT_EQ(lobby().rooms[0].roomid, "dev");
}

TEST_F(Events, EachKindOfEvent) {
  lobby().rooms = {room(1, "general"), room(2, "dev"), room(3, "general")};
  app.selected_room_id = "general";
  deliver("lobby", {{1, events::None{}}});
  EXPECT_EQ(lobby().rooms.size(), 3u);
  EXPECT_EQ(lobby().last_event_index, 1);

  deliver("lobby", {{2, events::DeleteRoom{"dev"}}});  // another room: the selection stays
  EXPECT_EQ(app.selected_room_id, "general");
  EXPECT_EQ(lobby().rooms.size(), 2u);

  deliver("lobby", {{3, events::DeleteRoom{"general"}}});  // the selected room, every copy
  EXPECT_EQ(app.selected_room_id, "");
  EXPECT_TRUE(lobby().rooms.empty());

  deliver("lobby",
          {{4, events::NewRoom{room(4, "new")}}, {5, events::NewMessage{text_message(9, "hi")}}});
  EXPECT_EQ(lobby().rooms.size(), 1u);
  EXPECT_EQ(ids(lobby()), (std::vector<std::int64_t>{9}));
  EXPECT_EQ(lobby().last_event_index, 5);
}

TEST_F(Events, GoToEveryServerWithTheIdAndNowhereElse) {
  app.active_servers->push_back(server("other"));
  app.active_servers->push_back(server("lobby"));
  deliver("lobby", {{1, events::NewMessage{text_message(1, "a")}}});
  deliver("nobody", {{2, events::NewMessage{text_message(2, "b")}}});
  EXPECT_EQ(ids(app.active_servers->at(0)), (std::vector<std::int64_t>{1}));
  EXPECT_TRUE(app.active_servers->at(1).messages.empty());
  EXPECT_EQ(ids(app.active_servers->at(2)), (std::vector<std::int64_t>{1}));
  EXPECT_EQ(app.active_servers->at(1).last_event_index, 0);

  app.active_servers.reset();
  deliver("lobby", {{3, events::NewMessage{text_message(3, "c")}}});  // dropped
  EXPECT_FALSE(app.active_servers.has_value());
}

// A server whose bound is inclusive repeats its last message with every answer.
TEST_F(Events, AMessageAlreadyHeldIsNotAppendedAgain) {
  const auto message = [](std::int64_t id) {
    return std::pair<std::int64_t, chat::Event>{id, events::NewMessage{text_message(id, "m")}};
  };
  deliver("lobby", {message(10), message(12)});
  deliver("lobby", {message(12)});
  deliver("lobby", {message(12), message(13)});
  deliver("lobby", {message(11)});  // late, but new: applied
  deliver("lobby", {message(11), message(10), message(13)});
  EXPECT_EQ(ids(lobby()), (std::vector<std::int64_t>{10, 12, 13, 11}));
  EXPECT_EQ(lobby().last_event_index, 13);
}

TEST_F(Events, AnAnswerLongerThanTheChannelArrivesWhole) {
  std::vector<std::pair<std::int64_t, chat::Event>> batch;
  for (std::int64_t id = 1; id <= 5000; ++id) {
    batch.emplace_back(id, events::NewMessage{text_message(id, "history")});
  }
  deliver("lobby", std::move(batch));
  EXPECT_EQ(lobby().messages.size(), 5000u);
  EXPECT_EQ(lobby().messages.back().id, 5000);
  EXPECT_EQ(lobby().last_event_index, 5000);
  EXPECT_EQ(log.count_starting(err, "Lost"), 0u);
}

TEST(AppendMessageOnce, SkipsOnlyIdsAlreadyHeld) {
  asio::io_context io;
  auto server = server_record(io, "lobby");
  for (const std::int64_t id : {5, 3, 5, -1, 3, 9, 9, 0})
    append_message_once(server, text_message(id, "x"));
  std::vector<std::int64_t> held;
  for (const auto& message : server.messages)
    held.push_back(message.id);
  EXPECT_EQ(held, (std::vector<std::int64_t>{5, 3, -1, 9, 0}));
}

using Pollers = AppTest;

TEST_F(Pollers, OnePerNewServerIdOnlyWhileSignedIn) {
  app.active_servers.emplace();
  app.active_servers->push_back(server("lobby"));
  app.active_servers->push_back(server("twin"));
  app.active_servers->push_back(server("twin"));
  app.step();
  EXPECT_TRUE(app.event_pollers.empty());  // nobody signed in

  app.current_user = user();
  app.step();
  ASSERT_EQ(app.event_pollers.size(), 3u);  // both new "twin"s get one
  EXPECT_EQ(app.event_pollers[0].first, "lobby");
  EXPECT_EQ(app.event_pollers[1].first, "twin");
  EXPECT_EQ(app.event_pollers[2].first, "twin");

  app.active_servers->push_back(server("lobby"));
  app.active_servers->push_back(server("new"));
  app.step();
  ASSERT_EQ(app.event_pollers.size(), 4u);  // a known id gets no second poller
  EXPECT_EQ(app.event_pollers[3].first, "new");
  app.step();
  EXPECT_EQ(app.event_pollers.size(), 4u);
}

TEST_F(Pollers, ForgettingTheAccountStopsThemAndClearsEverything) {
  sign_in_locally();
  app.active_servers.emplace();
  app.active_servers->push_back(server("lobby"));
  app.active_servers->push_back(server("other"));
  app.selected_server_id = "lobby";
  app.selected_room_id = "general";
  app.step();
  ASSERT_EQ(app.event_pollers.size(), 2u);
  const auto pollers = app.event_pollers;

  app.forget_account();
  for (const auto& [server_id, poller] : pollers)
    EXPECT_TRUE(poller.stop_requested()) << server_id;
  EXPECT_TRUE(app.event_pollers.empty());
  EXPECT_FALSE(app.current_user || app.saved_username || app.saved_token ||
               app.saved_auth_address || app.active_servers);
  EXPECT_EQ(app.selected_server_id, "");
  EXPECT_EQ(app.selected_room_id, "");
  app.step();
  EXPECT_TRUE(app.event_pollers.empty());
}

}  // namespace
}  // namespace vesper::app
