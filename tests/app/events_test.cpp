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

  // As the poller of the server at 127.0.0.1 on `port` (the first listed server's by default).
  void deliver(std::string server_id, std::vector<std::pair<std::int64_t, chat::Event>> batch,
               std::optional<std::uint16_t> port = std::nullopt) {
    app.event_channel.sender.send(EventBatch{std::move(server_id), std::move(batch), "127.0.0.1",
                                             port.value_or(nowhere_port)});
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

// A room the user created is fetched with the list and then told by the stream as well; one an
// inclusive bound repeats comes twice. Either way it is listed once, as last described.
TEST_F(Events, ANewRoomAlreadyListedIsListedOnce) {
  lobby().rooms = {room(1, "general"), room(2, "dev")};
  auto described = room(2, "dev");
  described.admin_only_send = true;
  deliver("lobby", {{3, events::NewRoom{described}}, {4, events::NewRoom{room(5, "new")}}});
  deliver("lobby", {{4, events::NewRoom{room(5, "new")}}});
  ASSERT_EQ(lobby().rooms.size(), 3u);
  EXPECT_EQ(lobby().rooms[1], described);
  EXPECT_EQ(lobby().rooms[2].roomid, "new");
}

// Every development server is "lobby": two servers of one id are still two servers.
TEST_F(Events, GoToTheServerOfTheirAddressOnly) {
  app.active_servers->push_back(server("other", "127.0.0.1", 7001));
  app.active_servers->push_back(server("lobby", "127.0.0.1", 7002));
  deliver("lobby", {{1, events::NewMessage{text_message(1, "a")}}});
  deliver("lobby", {{2, events::NewMessage{text_message(2, "b")}}}, 7002);
  deliver("lobby", {{3, events::NewMessage{text_message(3, "c")}}}, 7003);  // nobody there
  EXPECT_EQ(ids(app.active_servers->at(0)), (std::vector<std::int64_t>{1}));
  EXPECT_TRUE(app.active_servers->at(1).messages.empty());
  EXPECT_EQ(ids(app.active_servers->at(2)), (std::vector<std::int64_t>{2}));
  EXPECT_EQ(app.active_servers->at(1).last_event_index, 0);
  EXPECT_EQ(app.active_servers->at(2).last_event_index, 2);

  app.active_servers.reset();
  deliver("lobby", {{4, events::NewMessage{text_message(4, "d")}}});  // dropped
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

TEST_F(Pollers, OnePerAddressOnlyWhileSignedIn) {
  app.active_servers.emplace();
  app.active_servers->push_back(server("lobby", "127.0.0.1", 7001));
  app.active_servers->push_back(server("lobby", "127.0.0.1", 7002));
  app.active_servers->push_back(server("twin", "localhost", 7001));
  app.step();
  EXPECT_TRUE(app.event_pollers.empty());  // nobody signed in

  app.current_user = user();
  app.step();
  ASSERT_EQ(app.event_pollers.size(), 3u);
  const auto at = [&](std::size_t i) {
    const auto& poller = app.event_pollers[i];
    return poller.server_id + "@" + poller.address.text();
  };
  EXPECT_EQ(at(0), "lobby@127.0.0.1:7001");
  EXPECT_EQ(at(1), "lobby@127.0.0.1:7002");
  EXPECT_EQ(at(2), "twin@localhost:7001");

  app.active_servers->push_back(server("new", "127.0.0.1", 7003));
  app.step();
  ASSERT_EQ(app.event_pollers.size(), 4u);
  EXPECT_EQ(at(3), "new@127.0.0.1:7003");
  app.step();
  EXPECT_EQ(app.event_pollers.size(), 4u);
}

TEST_F(Pollers, ForgettingTheAccountStopsThemAndClearsEverything) {
  sign_in_locally();
  app.active_servers.emplace();
  app.active_servers->push_back(server("lobby"));
  app.active_servers->push_back(server("other", "localhost", nowhere_port));
  app.selected_server_id = "lobby";
  app.selected_room_id = "general";
  app.step();
  ASSERT_EQ(app.event_pollers.size(), 2u);
  const auto pollers = app.event_pollers;

  app.forget_account();
  for (const auto& poller : pollers)
    EXPECT_TRUE(poller.handle.stop_requested()) << poller.server_id;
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
