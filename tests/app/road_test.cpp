// The frame step against the development servers: the road of one sign-in, signing in again from
// the saved login, joining a server, leaving it, and a refused join.

#include <gtest/gtest.h>

#include "app/frame_driver.hpp"
#include "app/servers.hpp"
#include "src/app/stored_form.hpp"
#include "tests/support/log_capture.hpp"

namespace vesper::app {
namespace {

using namespace testing_support;
using spdlog::level::err;
using spdlog::level::info;

class Road : public ::testing::Test {
 protected:
  LogCapture log;
  DevServers servers;
  FrameDriver driver;
  KeyValueStore saved_login;
  std::unique_ptr<VesperApp> app;

  void open_app(const KeyValueStore* store = nullptr) {
    app = std::make_unique<VesperApp>(driver.runtime(), store);
    app->username_text = "ann";
    app->auth_domain_text = "127.0.0.1";
    app->auth_port_text = std::to_string(servers.auth_port());
  }
  // Opens the application as a start does that finds Ann's saved login with `token`.
  void open_app_signed_in(const std::string& token) {
    saved_login.set("app",
                    write_stored_form({DevServers::user_id("ann"), token, servers.auth_address()}));
    open_app(&saved_login);
  }

  // Bob, a member of the lobby who made its room "general"; his token.
  std::string bob_in_general() {
    const auto bob = servers.sign_up("bob");
    servers.join_chat("bob", bob);
    servers.create_room("bob", bob, "general");
    return bob;
  }
  // Ann joins the lobby, and her account lists it.
  void ann_joins_the_lobby(const std::string& token) {
    servers.join_chat("ann", token);
    servers.add_chat_server("ann", token);
  }

  // Only frames that a job's wake asks for, as a window asleep in its event loop draws them.
  template <class Done>
  bool woken_frames_until(Done done) {
    return driver.run_frames_until(*app, done, std::chrono::seconds(20), false);
  }
  template <class Done>
  bool frames_until(Done done) {
    return driver.run_frames_until(*app, done);
  }

  // What the Login and Auth Code windows' jobs do, their results handed over as they would be.
  void sign_in_through_the_windows() {
    const auto auth = servers.connect_auth();
    succeeded(servers.run_blocking(
        auth.create_login_flow(rpc::current_context(), DevServers::user_id("ann"), std::nullopt)));
    app->show_login = true;
    app->login_flow_channel.sender.send({});
    ASSERT_TRUE(woken_frames_until([&] { return app->show_auth_code; }));
    const auto code = servers.last_code(DevServers::user_id("ann"));
    const auto token = succeeded(servers.run_blocking(
        auth.finish_login_flow(rpc::current_context(), DevServers::user_id("ann"), code)));
    app->login_code_text = std::to_string(code);
    app->login_token_channel.sender.send(token);
  }

  bool lists_the_server() {
    return app->active_servers && app->active_servers->size() == 1 &&
           app->event_pollers.size() == 1;
  }
  CServer& lobby() { return app->active_servers->front(); }
  bool lobby_holds(const std::string& text) {
    if (!app->active_servers || app->active_servers->empty()) return false;
    for (const auto& message : lobby().messages) {
      if (std::get<types::content::Text>(message.data).text == text) return true;
    }
    return false;
  }
};

TEST_F(Road, OneSignInFromTheLoginWindowToTheFirstMessage) {
  const auto bob = bob_in_general();
  ann_joins_the_lobby(servers.sign_up("ann"));

  open_app();
  sign_in_through_the_windows();
  ASSERT_TRUE(woken_frames_until([&] { return lists_the_server(); }));

  EXPECT_FALSE(app->show_login || app->show_auth_code || app->show_signup);
  EXPECT_EQ(app->login_code_text, "");
  EXPECT_EQ(app->saved_username, DevServers::user_id("ann"));
  EXPECT_EQ(app->saved_auth_address, servers.auth_address());
  ASSERT_TRUE(app->saved_token.has_value());
  EXPECT_EQ(app->current_user->token, *app->saved_token);
  EXPECT_EQ(app->current_user->server_addresses, std::vector<std::string>{servers.chat_address()});
  EXPECT_EQ(lobby().server_id, "lobby");
  EXPECT_EQ(lobby().domain, "127.0.0.1");
  EXPECT_EQ(lobby().port, servers.chat_port());
  ASSERT_EQ(lobby().rooms.size(), 1u);
  EXPECT_EQ(lobby().rooms[0].roomid, "general");
  EXPECT_EQ(log.count(info, "Login successful! Token: <hidden>"), 1u);
  EXPECT_EQ(log.count(info, "Fetching user data..."), 1u);
  EXPECT_EQ(log.count_starting(info, "Got data! User: CUser { id: "), 1u);
  EXPECT_EQ(log.count_starting(info, "Got server data! Server: CServer { chat_client: "), 1u);
  EXPECT_FALSE(log.mentions(*app->saved_token));

  // Another member writes; the poller brings it within about a second, waking the window.
  servers.send_message("bob", bob, "general", "hello ann");
  ASSERT_TRUE(woken_frames_until([&] { return lobby_holds("hello ann"); }));
  EXPECT_EQ(lobby().messages.size(), 1u);
  EXPECT_EQ(lobby().last_event_index, lobby().messages.back().id);
}

TEST_F(Road, SignsInAgainFromTheSavedLogin) {
  const auto token = servers.sign_up("ann");
  ann_joins_the_lobby(token);

  open_app_signed_in(token);
  ASSERT_TRUE(woken_frames_until([&] { return lists_the_server(); }));
  EXPECT_EQ(app->current_user->username, DevServers::user_id("ann"));
  EXPECT_EQ(app->current_user->email, "ann@example.com");
  EXPECT_EQ(log.count_starting(info, "Got data! User: "), 1u);  // one attempt was enough
}

TEST_F(Road, AnAccountWithoutServersListsNone) {
  const auto token = servers.sign_up("ann");
  open_app_signed_in(token);
  ASSERT_TRUE(frames_until(
      [&] { return log.count(err, "Error fetching server data: UnableToConnectToServer") == 1; }));
  EXPECT_EQ(app->current_user->server_addresses, std::vector<std::string>{""});
  EXPECT_TRUE(app->active_servers && app->active_servers->empty());
}

TEST_F(Road, JoiningAServerListsItOnceAndPollsIt) {
  const auto bob = bob_in_general();
  const auto token = servers.sign_up("ann");
  open_app_signed_in(token);
  ASSERT_TRUE(frames_until([&] { return app->active_servers.has_value(); }));

  // What the Add Server window's job does, then its result.
  servers.add_chat_server("ann", token);
  app->show_add_server = true;
  app->add_server_channel.sender.send(servers.chat_address());
  ASSERT_TRUE(woken_frames_until([&] {
    return lists_the_server() && log.count(info, "Successfully joined a server") == 1 &&
           app->current_user->server_addresses.size() == 1 &&
           app->current_user->server_addresses[0] == servers.chat_address();
  }));
  EXPECT_FALSE(app->show_add_server);
  EXPECT_EQ(log.count(info, "New server added at: \"" + servers.chat_address() + "\""), 1u);
  EXPECT_EQ(log.count(info, "Joined server!"), 1u);

  servers.send_message("bob", bob, "general", "welcome");
  ASSERT_TRUE(woken_frames_until([&] { return lobby_holds("welcome"); }));
  EXPECT_EQ(app->active_servers->size(), 1u);
  EXPECT_EQ(lobby().messages.size(), 1u);
}

TEST_F(Road, ARefusedJoinIsAnErrorNotASuccess) {
  const auto token = servers.sign_up("ann");
  servers.join_chat("ann", token);  // already a member: the server refuses a second join
  open_app_signed_in(token);
  ASSERT_TRUE(frames_until([&] { return app->current_user.has_value(); }));

  app->add_server_channel.sender.send(servers.chat_address());
  ASSERT_TRUE(frames_until(
      [&] { return log.count(err, "Error joining server: AlreadyJoinedServer") == 1; }));
  EXPECT_EQ(log.count(err, "Server refused the join: AlreadyJoinedServer"), 1u);
  EXPECT_EQ(log.count(info, "Joined server!"), 0u);
  EXPECT_EQ(log.count(info, "Successfully joined a server"), 0u);
}

TEST_F(Road, LeavingForgetsTheServerAndARejoinPollsItAgain) {
  const auto bob = bob_in_general();
  const auto token = servers.sign_up("ann");
  ann_joins_the_lobby(token);
  open_app_signed_in(token);
  ASSERT_TRUE(frames_until([&] { return lists_the_server(); }));
  const auto first_poller = app->event_pollers[0].handle;
  app->selected_server_id = "lobby";
  app->selected_room_id = "general";

  // What the server list's leave job does, then its result.
  servers.leave_chat("ann", token);
  app->leave_server_channel.sender.send(LeftServer{"lobby", "127.0.0.1", servers.chat_port()});
  ASSERT_TRUE(woken_frames_until([&] {
    return log.count(info, "Successfully removed a server") == 1 &&
           app->current_user->server_addresses == std::vector<std::string>{""};
  }));
  EXPECT_TRUE(app->active_servers->empty());
  EXPECT_TRUE(app->event_pollers.empty());
  EXPECT_TRUE(first_poller.stop_requested());
  EXPECT_EQ(app->selected_server_id, "");
  EXPECT_EQ(app->selected_room_id, "");

  servers.add_chat_server("ann", token);
  app->add_server_channel.sender.send(servers.chat_address());
  ASSERT_TRUE(woken_frames_until([&] { return lists_the_server(); }));
  servers.send_message("bob", bob, "general", "back again");
  ASSERT_TRUE(woken_frames_until([&] { return lobby_holds("back again"); }));
}

TEST_F(Road, ARefetchAfterAJoinRefreshesTheListedServerInPlace) {
  const auto bob = bob_in_general();
  const auto token = servers.sign_up("ann");
  ann_joins_the_lobby(token);
  open_app_signed_in(token);
  ASSERT_TRUE(frames_until([&] { return lists_the_server(); }));
  servers.send_message("bob", bob, "general", "before");
  ASSERT_TRUE(woken_frames_until([&] { return lobby_holds("before"); }));
  const auto index = lobby().last_event_index;

  app->join_server_channel.sender.send({});  // another join's success: every server is refetched
  ASSERT_TRUE(woken_frames_until(
      [&] { return log.count_starting(info, "Got server data! Server: ") == 2; }));
  ASSERT_EQ(app->active_servers->size(), 1u);
  EXPECT_EQ(lobby().messages.size(), 1u);
  EXPECT_EQ(lobby().last_event_index, index);
  EXPECT_EQ(app->event_pollers.size(), 1u);

  servers.send_message("bob", bob, "general", "after");
  ASSERT_TRUE(woken_frames_until([&] { return lobby_holds("after"); }));
  EXPECT_EQ(lobby().messages.size(), 2u);
}

// The join's success can arrive before the account's refreshed record; the server is then fetched
// when the record shows it.
TEST_F(Road, AServerTheAccountGainedIsFetchedOnceTheRecordShowsIt) {
  const auto token = servers.sign_up("ann");
  open_app_signed_in(token);
  ASSERT_TRUE(frames_until([&] { return app->active_servers.has_value(); }));
  ann_joins_the_lobby(token);

  app->join_server_channel.sender.send({});  // refetches the old list: nothing new
  auto refreshed = *app->current_user;
  refreshed.server_addresses = {servers.chat_address()};
  app->user_data_channel.sender.send(refreshed);
  ASSERT_TRUE(woken_frames_until([&] { return lists_the_server(); }));
  EXPECT_EQ(lobby().server_id, "lobby");
}

}  // namespace
}  // namespace vesper::app
