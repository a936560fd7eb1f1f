// The frame step's reaction to each kind of result, fed straight into the channels as the jobs
// would send them; the follow-up jobs it starts meet addresses where nothing listens.

#include <gtest/gtest.h>

#include "app/app_fixture.hpp"
#include "src/app/debug_form.hpp"

namespace vesper::app {
namespace {

using namespace testing_support;
using Reactions = AppTest;

// Runs each failure through one frame on a fully filled application, so that a reaction which
// clears a window, a selection or a list would be noticed.
TEST_F(Reactions, EachFailureIsLoggedAndChangesNothing) {
  struct Case {
    std::function<void(VesperApp&, ErrorCode)> send;
    std::string line;
  };
  // Makes the sender for channels whose error is a bare ErrorCode. The channel is held by
  // reference and belongs to the fixture's application, so the VesperApp argument goes unused.
  const auto fail = [](auto& channel) {
    return [&channel](VesperApp&, ErrorCode code) { channel.sender.send(tl::unexpected(code)); };
  };
  const Case cases[] = {
      {fail(app.login_flow_channel), "Error in login/account creation flow: "},
      {fail(app.login_token_channel), "Error in login flow: "},
      {fail(app.user_data_channel), "Error fetching data: "},
      {fail(app.add_server_channel), "Error in adding a server: "},
      {[&](VesperApp&, ErrorCode code) {
         // A failed join carries more than a code, so fail cannot build it. The log line is still
         // expected to end in the code alone.
         app.join_server_channel.sender.send(
             tl::unexpected(JoinFailure{nowhere, code, true, "refused", "ann-token"}));
       },
       "Error joining server: "},
      {fail(app.leave_server_channel), "Error leaving server: "},
      {fail(app.remove_server_channel), "Error removing server: "},
      {[&](VesperApp&, ErrorCode code) {
         app.server_data_channel.sender.send(
             tl::unexpected(ServerFetchFailure{nowhere, code, "refused", 0}));
       },
       "Error fetching server data: "},
      {fail(app.add_room_channel), "Error adding room: "},
      {fail(app.delete_room_channel), "Error deleting room: "},
      {fail(app.rooms_data_channel), "Error fetching room data: "},
  };
  sign_in_locally();
  app.active_servers.emplace();
  app.active_servers->push_back(server("lobby"));
  app.selected_server_id = "lobby";
  app.selected_room_id = "general";
  app.show_login = app.show_auth_code = app.show_signup = true;
  app.show_add_server = app.show_add_room = true;
  app.login_code_text = "1234";
  // Compares the user and the servers as text, which covers their printed fields without naming
  // each one.
  const auto before = debug_form(app.current_user) + debug_form(app.active_servers);

  for (const auto& [send, line] : cases) {
    send(app, ErrorCode::NotInServer);
    app.step();
    // An exact count of 1 also catches a failure that is logged twice. Each case has its own
    // prefix, so earlier cases do not add to it.
    EXPECT_EQ(log.count(err, line + "NotInServer"), 1u) << line;
  }
  // The other codes go through the first channel only, to show that the name at the end of the
  // line follows the code.
  for (const auto code : {ErrorCode::RPCError, ErrorCode::UnableToConnectToServer}) {
    cases[0].send(app, code);
    app.step();
    EXPECT_EQ(log.count(err, cases[0].line + std::string(to_string(code))), 1u);
  }
  EXPECT_TRUE(app.show_login && app.show_auth_code && app.show_signup && app.show_add_server &&
              app.show_add_room);
  EXPECT_EQ(app.login_code_text, "1234");
  EXPECT_EQ(app.selected_server_id, "lobby");
  EXPECT_EQ(app.selected_room_id, "general");
  EXPECT_EQ(app.saved_token, "ann-token");
  EXPECT_EQ(debug_form(app.current_user) + debug_form(app.active_servers), before);
}

TEST_F(Reactions, LoginFlowSuccessOpensTheAuthCodeWindow) {
  // An empty result is a success here; failures are sent as tl::unexpected.
  app.login_flow_channel.sender.send({});
  app.step();
  EXPECT_TRUE(app.show_auth_code);
}

TEST_F(Reactions, LoginCompletedSavesTheLoginAndFetchesTheUser) {
  app.username_text = "ann";
  app.auth_domain_text = "127.0.0.1";
  app.auth_port_text = std::to_string(nowhere_port);
  app.show_login = app.show_auth_code = app.show_signup = true;
  app.login_code_text = "123456";
  app.login_token_channel.sender.send(std::string("s3cr3t-account-token"));
  app.step();

  EXPECT_FALSE(app.show_login || app.show_auth_code || app.show_signup);
  EXPECT_EQ(app.login_code_text, "");
  EXPECT_EQ(app.saved_token, "s3cr3t-account-token");
  EXPECT_EQ(app.saved_username, "@ann:127.0.0.1");
  EXPECT_EQ(app.saved_auth_address, nowhere);
  // Only the first two lines are compared, as the fetch started by this frame adds its own failure
  // later.
  const auto lines = log.lines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0].text, "Login successful! Token: <hidden>");
  EXPECT_EQ(lines[1].text, "Fetching user data...");
  EXPECT_TRUE(logged(err, "Error fetching data: UnableToConnectToServer"));
  // Looks for the start of the token, so a shortened token in the log would be caught as well.
  EXPECT_FALSE(log.mentions("s3cr3t"));
}

TEST_F(Reactions, UserDataBecomesTheCurrentUserAndIsLoggedWithoutItsToken) {
  auto arrived = user({"a:1"});
  arrived.token = "s3cr3t-account-token";
  // The saved token has to equal the one that arrived, or the data would be dropped as belonging
  // to another account.
  app.saved_token = arrived.token;
  app.user_data_channel.sender.send(arrived);
  app.step();
  EXPECT_EQ(app.current_user, arrived);
  // The expected line is built from the user with its token set, so debug_form itself must leave
  // the token out for the next check to hold.
  EXPECT_EQ(log.count(info, "Got data! User: " + debug_form(arrived)), 1u);
  EXPECT_FALSE(log.mentions("s3cr3t"));
}

// A fetch started before a logout (or before a login as someone else) must not sign its account
// back in when it ends afterwards.
TEST_F(Reactions, UserDataOfAnAccountNoLongerSavedIsDropped) {
  // Covers both ways an account stops being the saved one: logged out, with no token at all, and
  // replaced, with a different token.
  for (const std::optional<std::string>& saved :
       {std::optional<std::string>{}, std::optional<std::string>{"other-token"}}) {
    app.saved_token = saved;
    app.user_data_channel.sender.send(user());
    app.step();
    EXPECT_FALSE(app.current_user);
  }
  // One line for each pass of the loop.
  EXPECT_EQ(log.count(info, "Ignored data of an account that is no longer signed in"), 2u);
}

TEST_F(Reactions, ServerAddedJoinsAndRefetchesTheUserOnlyWithASavedLogin) {
  app.show_add_server = true;
  app.add_server_channel.sender.send(nowhere);
  app.step();
  EXPECT_EQ(log.count(info, "New server added at: \"" + nowhere + "\""), 1u);
  EXPECT_FALSE(app.show_add_server);
  // A job that was started would fail at an address where nobody listens and log an error. These
  // frames give it time to do so, so silence means that no job ran.
  driver.run_frames_for(app, std::chrono::milliseconds(200));
  EXPECT_EQ(log.count_starting(err, "Error"), 0u);  // neither job was started

  sign_in_locally();  // a present user keeps automatic sign-in out of the picture
  app.show_add_server = true;
  app.add_server_channel.sender.send(nowhere);
  // There is no step before this, so logged has to run the frames itself until the line appears.
  // The two errors stand for the two jobs, the join and the refetch of the user.
  EXPECT_TRUE(logged(err, "Error joining server: UnableToConnectToServer"));
  EXPECT_TRUE(logged(err, "Error fetching data: UnableToConnectToServer"));
  EXPECT_FALSE(app.show_add_server);
}

TEST_F(Reactions, JoinSuccessFetchesTheUsersServers) {
  app.join_server_channel.sender.send({});
  driver.run_frames_for(app, std::chrono::milliseconds(200));
  EXPECT_EQ(log.count(info, "Successfully joined a server"), 1u);
  EXPECT_EQ(log.count_starting(err, "Error"), 0u);  // no user: nothing fetched

  // The user lists one server address, so the join leads to one fetch, which fails there and
  // leaves a line to wait for. The first half had no user and so no addresses to fetch.
  app.current_user = user({nowhere});
  app.active_servers.emplace();
  app.join_server_channel.sender.send({});
  EXPECT_TRUE(logged(err, "Error fetching server data: UnableToConnectToServer"));
}

TEST_F(Reactions, RemoveSuccessRefetchesTheUserWhenTheLoginIsSaved) {
  // A current user alone is not enough: without a saved login there is nothing to refetch with.
  app.current_user = user();
  app.remove_server_channel.sender.send({});
  driver.run_frames_for(app, std::chrono::milliseconds(200));
  EXPECT_EQ(log.count(info, "Successfully removed a server"), 1u);
  EXPECT_EQ(log.count_starting(err, "Error"), 0u);

  sign_in_locally();
  // The same result as before, now with a saved login, so the difference in outcome comes from the
  // login alone.
  app.remove_server_channel.sender.send({});
  EXPECT_TRUE(logged(err, "Error fetching data: UnableToConnectToServer"));
}

TEST_F(Reactions, ServerLeftRemovesEveryCopyStopsItsPollerAndRemovesItFromTheAccount) {
  sign_in_locally();
  app.active_servers.emplace();
  // Two entries share the id "lobby" at different addresses. The result names only the first
  // address, yet both must go, because the removal from the list is by id.
  app.active_servers->push_back(server("lobby", "127.0.0.1", nowhere_port));
  app.active_servers->push_back(server("other", "127.0.0.2", nowhere_port));
  app.active_servers->push_back(server("lobby", "localhost", nowhere_port));
  app.step();  // starts the three pollers
  ASSERT_EQ(app.event_pollers.size(), 3u);
  // Copies of the handles are taken now because the reaction drops the entries from event_pollers.
  // The stop request can still be read through the copies.
  const auto lobby_poller = app.event_pollers[0].handle;
  const auto other_poller = app.event_pollers[1].handle;
  app.selected_server_id = "lobby";
  app.selected_room_id = "general";

  app.leave_server_channel.sender.send(LeftServer{"lobby", "127.0.0.1", nowhere_port});
  app.step();
  EXPECT_EQ(log.count(info, "Successfully left a server"), 1u);
  ASSERT_EQ(app.active_servers->size(), 1u);
  EXPECT_EQ(app.active_servers->front().server_id, "other");
  // The selection pointed at the server that was left, so both the server and the room are cleared
  // rather than left naming something gone.
  EXPECT_EQ(app.selected_server_id, "");
  EXPECT_EQ(app.selected_room_id, "");
  EXPECT_TRUE(lobby_poller.stop_requested());
  EXPECT_FALSE(other_poller.stop_requested());
  ASSERT_EQ(app.event_pollers.size(), 1u);
  EXPECT_EQ(app.event_pollers[0].server_id, "other");
  // Leaving the server also starts a job that removes it from the account. Its failure at the dead
  // address shows that it ran.
  EXPECT_TRUE(logged(err, "Error removing server: UnableToConnectToServer"));
}

TEST_F(Reactions, ServerDataAppendsANewAddressAndRefreshesAListedOneInPlace) {
  app.server_data_channel.sender.send(server("lobby"));
  app.step();
  // Without a server list the result is not stored, and it must not create the list either.
  EXPECT_FALSE(app.active_servers.has_value());  // nothing asked for: dropped

  app.active_servers.emplace();
  auto listed = server("lobby", "chat.example", 5051);
  listed.rooms = {room(1, "general")};
  // Message, highest id and event position stand for what polling has gathered; a later refetch
  // brings none of these.
  listed.messages.push_back(text_message(3, "kept"));
  listed.highest_message_id = 3;
  listed.last_event_index = 3;
  app.server_data_channel.sender.send(listed);
  app.step();
  ASSERT_EQ(app.active_servers->size(), 1u);
  EXPECT_EQ(log.count(info, "Got server data! Server: " + debug_form(listed)), 1u);

  // Same id, domain and port as the listed server, so it refreshes that entry: rooms and rights
  // are taken over, while the messages and the event position stay. Losing the position of 3 would
  // make polling start over.
  auto refetched = server("lobby", "chat.example", 5051);
  refetched.rooms = {room(1, "general"), room(2, "dev")};
  refetched.is_admin = refetched.is_owner = true;
  // Only the port differs, which is enough to make it a separate entry, so the list grows to 2.
  auto elsewhere = server("lobby", "chat.example", 6000);
  app.server_data_channel.sender.send(refetched);
  app.server_data_channel.sender.send(elsewhere);
  app.step();
  ASSERT_EQ(app.active_servers->size(), 2u);
  const auto& refreshed = app.active_servers->at(0);
  EXPECT_EQ(refreshed.rooms, refetched.rooms);
  EXPECT_TRUE(refreshed.is_admin && refreshed.is_owner);
  ASSERT_EQ(refreshed.messages.size(), 1u);
  EXPECT_EQ(refreshed.messages[0].id, 3);
  EXPECT_EQ(refreshed.last_event_index, 3);
  EXPECT_EQ(app.active_servers->at(1).port, 6000);
}

// A fetch started before a join can end after the one the join started; the later fetch's view of
// the server (here: its rights) must stay.
TEST_F(Reactions, ARefreshNeverReplacesWhatALaterFetchBrought) {
  app.active_servers.emplace();
  auto before_join = server("lobby", "chat.example", 5051);
  // The sequence tells which fetch began later, whatever order they end in. Here 2 refreshes the
  // entry made by 1, and the second arrival of 1 is ignored.
  before_join.fetch_sequence = 1;
  auto after_join = before_join;
  after_join.fetch_sequence = 2;
  after_join.is_admin = after_join.is_owner = true;
  after_join.rooms = {room(1, "general")};
  app.server_data_channel.sender.send(before_join);
  app.server_data_channel.sender.send(after_join);
  app.server_data_channel.sender.send(before_join);  // the earlier fetch, ending last
  app.step();
  ASSERT_EQ(app.active_servers->size(), 1u);
  EXPECT_TRUE(app.active_servers->at(0).is_admin);
  // Rooms are checked besides the rights, so that an old result applied in part would also fail.
  EXPECT_EQ(app.active_servers->at(0).rooms, after_join.rooms);
}

TEST_F(Reactions, RoomAddAndDeleteFetchTheRoomsAgain) {
  app.show_add_room = true;
  app.add_room_channel.sender.send(server("lobby"));
  // No user is signed in yet; the line is logged and the window closes all the same.
  app.step();
  EXPECT_EQ(log.count(info, "Got room add! Fetching them..."), 1u);
  EXPECT_FALSE(app.show_add_room);

  app.current_user = user();
  app.active_servers.emplace();
  // This server makes the room fetch end in RPCError, not in a failed connection, so the error
  // line shows that it was reached and asked.
  app.add_room_channel.sender.send(broken_server("lobby"));
  EXPECT_TRUE(logged(err, "Error fetching room data: RPCError"));

  app.selected_room_id = "general";
  app.delete_room_channel.sender.send(broken_server("lobby"));
  app.step();
  EXPECT_EQ(log.count(info, "Got room delete! Fetching them..."), 1u);
  // The room selection is cleared in the frame that handles the delete, without waiting for the
  // new rooms, whose fetch fails here.
  EXPECT_EQ(app.selected_room_id, "");
  // The count is 2 because the line from the add above is still in the log; the second one belongs
  // to the delete.
  EXPECT_TRUE(
      frames_until([&] { return log.count(err, "Error fetching room data: RPCError") == 2; }));
}

TEST_F(Reactions, RoomDataReplacesTheRoomsOfEveryServerWithThatId) {
  app.active_servers.emplace();
  app.active_servers->push_back(server("lobby", "a", 1));
  app.active_servers->push_back(server("other", "b", 2));
  app.active_servers->push_back(server("lobby", "c", 3));
  const std::vector<chat::Room> rooms{room(1, "general"), room(2, "dev")};
  // The address "z" and port 9 match no listed server, so only the id can select the entries to
  // update.
  const std::pair received{server("lobby", "z", 9), rooms};
  app.rooms_data_channel.sender.send(received);
  app.step();
  EXPECT_EQ(app.active_servers->at(0).rooms, rooms);
  EXPECT_TRUE(app.active_servers->at(1).rooms.empty());
  EXPECT_EQ(app.active_servers->at(2).rooms, rooms);
  EXPECT_EQ(app.active_servers->at(2).domain, "c");  // only the rooms are taken
  EXPECT_EQ(log.count(info, "Got room data for a server: " + debug_form(received)), 1u);
}

TEST_F(Reactions, ChannelsAreDrainedInTheirOrderNotInArrivalOrder) {
  app.active_servers.emplace();
  // The event arrives first, but the server it belongs to is appended by an earlier drain of
  // the same frame.
  EventBatch batch{"lobby", {}, "127.0.0.1", nowhere_port};
  batch.events.emplace_back(1, chat::events::NewMessage{text_message(1, "first")});
  app.event_channel.sender.send(batch);
  app.server_data_channel.sender.send(server("lobby"));
  // A single step, so the message can be held only if the server results are drained before the
  // events.
  app.step();
  ASSERT_EQ(app.active_servers->size(), 1u);
  EXPECT_EQ(app.active_servers->front().messages.size(), 1u);
}

TEST_F(Reactions, ALossStopsTheDrainUntilTheNextFrameAndAsksForIt) {
  // More than the channel holds: of 300 results 256 remain and 44 are lost, which are the numbers
  // checked below.
  for (int i = 0; i < 300; ++i)
    app.login_flow_channel.sender.send(tl::unexpected(ErrorCode::Error));
  // Read after the sends, so that wakes they may have caused are not mistaken for the one the step
  // asks for.
  const auto wakes_before = driver.wakes();
  app.step();
  EXPECT_EQ(log.count(err, "Lost 44 results on login_flow_channel"), 1u);
  // The frame that finds the loss reports it and handles none of the results still held.
  EXPECT_EQ(log.count(err, "Error in login/account creation flow: Error"), 0u);
  // Without this wake the remaining results would sit in the channel until something else caused a
  // frame.
  EXPECT_GT(driver.wakes(), wakes_before);
  app.step();
  // The next frame picks up all 256 that were left, so the loss costs only the 44 already
  // reported.
  EXPECT_EQ(log.count(err, "Error in login/account creation flow: Error"), 256u);
}

}  // namespace
}  // namespace vesper::app
