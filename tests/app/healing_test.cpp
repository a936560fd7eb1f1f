// Faults the client recovers from without a restart: a stored connection that is lost, a joined
// server whose fetch fails, and two servers that share one server_id.

#include <gtest/gtest.h>

#include "app/app_fixture.hpp"
#include "app/scripted_lobby.hpp"
#include "src/app/jobs.hpp"

namespace vesper::app {
namespace {

using namespace testing_support;
using namespace std::chrono_literals;
using State = ServerConnection::State;

class Healing : public AppTest {
 protected:
  // Signs in locally with the given joined addresses and lets the frame step fetch them.
  void join(std::vector<std::string> addresses) {
    sign_in_locally();
    app.current_user->server_addresses = std::move(addresses);
  }
  bool listed(std::size_t count) {
    return frames_until([&] { return app.active_servers && app.active_servers->size() == count; });
  }
  const ServerConnection* connection(const std::string& address) {
    const auto key = types::ServerAddress::split(address);
    if (!key) return nullptr;
    const auto found = app.server_connections.find(*key);
    return found == app.server_connections.end() ? nullptr : &found->second;
  }
};

TEST_F(Healing, ALostStoredConnectionIsReopenedOnceAndTheJobsAfterItUseIt) {
  LobbyOnLoopback lobby;
  join({lobby.server.address()});
  ASSERT_TRUE(listed(1));
  const auto stored = app.active_servers->front();
  // The connection in use before the restart: the stored one may be lost and already reopened
  // (by the poller, on reaching the server again) between two frames.
  const auto before = stored.chat_client.current().client;
  lobby.server.restart();
  ASSERT_TRUE(frames_until([&] { return !before.is_connected(); }));

  // Three jobs meet the lost connection at once, unless the poller was quicker.
  const auto fetch_rooms = [&] {
    fetch_rooms_data(driver.executor(), stored, "ann-token", "@ann:127.0.0.1",
                     app.rooms_data_channel.sender);
  };
  const auto ended = [&] {
    return log.count_starting(info, "Got room data for a server: ") +
           log.count(err, "Error fetching room data: RPCError");
  };
  for (int i = 0; i < 3; ++i)
    fetch_rooms();
  ASSERT_TRUE(frames_until([&] { return ended() >= 3; }));
  // Whoever finds it down first reopens it (a job, or the poller on reaching the server again).
  ASSERT_TRUE(
      frames_until([&] { return log.count_starting(info, "Reopened the connection to ") >= 1; }));
  EXPECT_EQ(log.count_starting(info, "Reopening the connection to "), 1u);
  EXPECT_EQ(log.count_starting(info, "Reopened the connection to "), 1u);
  EXPECT_EQ(ended(), 3u);
  EXPECT_TRUE(stored.chat_client.is_connected());

  const auto succeeded = log.count_starting(info, "Got room data for a server: ");
  fetch_rooms();
  ASSERT_TRUE(frames_until([&] { return ended() >= 4; }));
  EXPECT_EQ(log.count_starting(info, "Got room data for a server: "), succeeded + 1);
}

// A job that finds the connection lost while someone else (the poller, on reaching the server
// again) is reopening it waits for that attempt and goes on with the reopened connection, rather
// than fail on the lost one.
TEST_F(Healing, AJobThatMeetsAReopeningUnderWayGoesOnWithTheReopenedConnection) {
  LobbyOnLoopback lobby;
  join({lobby.server.address()});
  ASSERT_TRUE(listed(1));
  const auto ended = [&] {
    return log.count_starting(info, "Got room data for a server: ") +
           log.count(err, "Error fetching room data: RPCError");
  };
  const auto ended_before = ended();
  const auto open = [&] {
    auto opened =
        run_blocking(driver.executor(), chat::VesperChatClient::connect(lobby.server.address()));
    if (!opened) throw std::runtime_error(opened.error());
    return std::move(*opened);
  };
  // A stored connection of its own, which no poller of the application reopens.
  auto server = app.active_servers->front();
  server.chat_client = types::StoredChatClient(open());
  lobby.server.restart();
  ASSERT_TRUE(frames_until([&] { return !server.chat_client.is_connected(); }));
  ASSERT_TRUE(server.chat_client.claim_reopening(server.chat_client.current().generation));

  fetch_rooms_data(driver.executor(), server, "ann-token", "@ann:127.0.0.1",
                   app.rooms_data_channel.sender);
  server.chat_client.replace(open());  // the other attempt succeeds
  ASSERT_TRUE(frames_until([&] { return ended() > ended_before; }));
  EXPECT_EQ(log.count(err, "Error fetching room data: RPCError"), 0u);
}

TEST_F(Healing, AReopeningWaitsForTheServerToComeBack) {
  LobbyOnLoopback lobby;
  join({lobby.server.address()});
  ASSERT_TRUE(listed(1));
  const auto stored = app.active_servers->front();
  lobby.server.stop();
  fetch_rooms_data(driver.executor(), stored, "ann-token", "@ann:127.0.0.1",
                   app.rooms_data_channel.sender);
  ASSERT_TRUE(frames_until(
      [&] { return log.count_starting(err, "Could not reopen the connection to ") >= 1; }));
  lobby.server.start();
  ASSERT_TRUE(
      frames_until([&] { return log.count_starting(info, "Reopened the connection to ") >= 1; }));
  EXPECT_TRUE(stored.chat_client.is_connected());
}

TEST_F(Healing, AJoinedServerWhoseFetchFailsIsFetchedAgainUntilItIsListed) {
  LobbyOnLoopback lobby;
  lobby.script->fail_rooms(2);
  join({lobby.server.address()});
  ASSERT_TRUE(frames_until([&] {
    const auto* tracked = connection(lobby.server.address());
    return tracked && tracked->state == State::unreachable;
  }));
  EXPECT_FALSE(connection(lobby.server.address())->reason.empty());
  ASSERT_TRUE(listed(1));
  EXPECT_EQ(lobby.script->calls("GetRooms"), 3u);
  EXPECT_EQ(log.count_starting(err, "Could not fetch the server at "), 2u);
  EXPECT_EQ(connection(lobby.server.address())->state, State::connected);
}

// A server the account lists under a text written otherwise than its own form is the server
// reached there: its state follows its fetch and its poller.
TEST_F(Healing, AnAddressListedWithLeadingZerosIsTheServerReachedThere) {
  LobbyOnLoopback lobby;
  const std::string listed_text = "127.0.0.1:0" + std::to_string(lobby.server.port());
  join({listed_text});
  ASSERT_TRUE(listed(1));
  ASSERT_TRUE(frames_until([&] {
    const auto* tracked = connection(listed_text);
    return tracked && tracked->state == State::connected;
  }));
  EXPECT_EQ(connection(listed_text), connection(lobby.server.address()));
  EXPECT_TRUE(unfetched_addresses(app).empty());
}

TEST_F(Healing, AnAddressTheAccountNoLongerListsIsNotFetchedAgain) {
  join({nowhere});
  ASSERT_TRUE(logged(err, "Error fetching server data: UnableToConnectToServer"));
  EXPECT_EQ(unfetched_addresses(app), std::vector<std::string>{nowhere});
  app.user_data_channel.sender.send(user({}));
  app.step();
  EXPECT_TRUE(app.server_connections.empty());
  EXPECT_TRUE(unfetched_addresses(app).empty());
  driver.run_frames_for(app, 2500ms);  // past the first two pauses
  EXPECT_EQ(log.count(err, "Error fetching server data: UnableToConnectToServer"), 1u);
}

TEST_F(Healing, AServerThatSaysTheAccountIsNotAMemberIsListedAsNotJoined) {
  LobbyOnLoopback lobby;
  lobby.script->refuse_rooms(ErrorCode::NotInServer);
  join({lobby.server.address(), ""});  // the empty address of an empty list is never listed
  ASSERT_TRUE(frames_until([&] {
    const auto* tracked = connection(lobby.server.address());
    return tracked && tracked->state == State::not_joined;
  }));
  EXPECT_EQ(unfetched_addresses(app), std::vector<std::string>{lobby.server.address()});
  EXPECT_EQ(log.count(err, "Error fetching server data: NotInServer"), 1u);

  lobby.script->refuse_rooms(std::nullopt);  // joined again
  ASSERT_TRUE(listed(1));
  EXPECT_TRUE(unfetched_addresses(app).empty());
}

// Added to the account, but the join did not reach the server or its call failed: the join is
// tried again by itself, and the server is listed without the user asking.
TEST_F(Healing, AJoinThatFailsOnTheWayIsTriedAgainUntilTheServerIsListed) {
  for (const bool server_down : {true, false}) {
    SCOPED_TRACE(server_down ? "the server is down" : "the join call fails");
    LobbyOnLoopback lobby;
    lobby.script->refuse_rooms(ErrorCode::NotInServer);  // not a member until the join
    if (server_down) {
      lobby.server.stop();
    } else {
      lobby.script->fail_joins(1);
    }
    app.forget_account();
    join({lobby.server.address()});  // as the account lists it once it is added
    const auto tries = log.count_starting(err, "Could not join the server at ");
    app.add_server_channel.sender.send(lobby.server.address());
    ASSERT_TRUE(frames_until(
        [&] { return log.count_starting(err, "Could not join the server at ") == tries + 1; }));
    if (server_down) lobby.server.start();
    // This lobby (a fetch of the one before may still end after the account was forgotten),
    // and the join's success, which may come after a fetch already saw the account a member.
    ASSERT_TRUE(frames_until([&] {
      return app.join_retries.empty() && app.active_servers &&
             std::any_of(app.active_servers->begin(), app.active_servers->end(),
                         [&](const CServer& s) { return s.port == lobby.server.port(); });
    }));
    EXPECT_EQ(lobby.script->calls("JoinServer"), server_down ? 1u : 2u);
  }
  EXPECT_EQ(log.count(err, "Error joining server: UnableToConnectToServer"), 1u);
  EXPECT_EQ(log.count(err, "Error joining server: RPCError"), 1u);
  EXPECT_EQ(log.count(info, "Successfully joined a server"), 2u);
}

// The text typed into the Add Server window may be written otherwise than the account lists it
// ("127.0.0.1:05051" for "127.0.0.1:5051"): the join is tried again all the same once the
// account's record shows the address under its own text.
TEST_F(Healing, AJoinTypedWithLeadingZerosIsTriedAgainAfterTheAccountListsIt) {
  LobbyOnLoopback lobby;
  lobby.script->refuse_rooms(ErrorCode::NotInServer);  // not a member until the join
  lobby.script->fail_joins(1);
  join({lobby.server.address()});
  const std::string typed = "127.0.0.1:0" + std::to_string(lobby.server.port());
  app.add_server_channel.sender.send(typed);
  ASSERT_TRUE(logged(err, "Error joining server: RPCError"));
  app.user_data_channel.sender.send(user({lobby.server.address()}));  // the refreshed record
  ASSERT_TRUE(frames_until([&] {
    return app.join_retries.empty() && app.active_servers && app.active_servers->size() == 1;
  }));
  EXPECT_EQ(lobby.script->calls("JoinServer"), 2u);
  EXPECT_EQ(log.count_starting(err, "Could not join the server at \"" + typed + "\""), 1u);
}

TEST_F(Healing, ARefusedJoinIsNotTriedAgain) {
  LobbyOnLoopback lobby;
  lobby.script->refuse_rooms(ErrorCode::NotInServer);
  lobby.script->refuse_joins(ErrorCode::Unauthorized);
  join({lobby.server.address()});
  app.add_server_channel.sender.send(lobby.server.address());
  ASSERT_TRUE(logged(err, "Error joining server: Unauthorized"));
  EXPECT_TRUE(app.join_retries.empty());
  driver.run_frames_for(app, 1500ms);  // past the first pause
  EXPECT_EQ(lobby.script->calls("JoinServer"), 1u);
  EXPECT_EQ(log.count_starting(err, "Could not join the server at "), 0u);
}

TEST_F(Healing, TwoServersOfOneIdEachGetTheirOwnMessages) {
  LobbyOnLoopback first;
  LobbyOnLoopback second;
  first.script->add_message(1, "from the first");
  second.script->add_message(1, "from the second");
  second.script->add_message(2, "second again");
  join({first.server.address(), second.server.address()});
  ASSERT_TRUE(listed(2));
  const auto texts = [&](std::uint16_t port) {
    std::vector<std::string> found;
    for (const auto& server : *app.active_servers) {
      if (server.port != port) continue;
      for (const auto& message : server.messages)
        found.emplace_back(std::get<types::content::Text>(message.data).text);
    }
    return found;
  };
  const std::vector<std::string> first_texts{"from the first"};
  const std::vector<std::string> second_texts{"from the second", "second again"};
  ASSERT_TRUE(frames_until([&] {
    return texts(first.server.port()) == first_texts && texts(second.server.port()) == second_texts;
  }));
  EXPECT_EQ(app.event_pollers.size(), 2u);
}

}  // namespace
}  // namespace vesper::app
