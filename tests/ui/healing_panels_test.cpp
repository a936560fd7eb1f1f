// The interface over faults: a server reached again after its restart, a joined address that
// cannot be fetched, and sending to two servers of one id.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/scripted_lobby.hpp"
#include "ui/gui_fixture.hpp"

namespace vesper::testing_support {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ui::WidgetKind;

// Steps shared by the tests: join gives the account its addresses, then listed or unfetched_shown
// draws frames until background work has turned them into fetched servers or into rows for
// addresses that failed.
class HealingPanels : public GuiTest {
 protected:
  // The addresses are written into current_user, so the sign-in has to come first.
  void join(std::vector<std::string> addresses) {
    sign_in_locally();
    app.current_user->server_addresses = std::move(addresses);
  }
  // active_servers can be unset, so that is tested before its size. The result is false if the
  // count is not reached within the default bound of 20 seconds.
  bool listed(std::size_t count) {
    return gui_frames_until(
        [&] { return app.active_servers && app.active_servers->size() == count; });
  }
  // The row of an address that could not be fetched is labelled with the address itself.
  bool unfetched_shown(const std::string& address) {
    return gui_frames_until([&] {
      const auto rows = labels(WidgetKind::selectable, "server_panel");
      return std::find(rows.begin(), rows.end(), address) != rows.end();
    });
  }
  // Sets the selection and text directly in the app, then draws a frame, because click finds the
  // send button in the last frame's record.
  void compose(std::string text) {
    app.selected_server_id = "lobby";
    app.selected_room_id = "general";
    app.message_text = std::move(text);
    frame();
  }
};

TEST_F(HealingPanels, OneClickSendsTheTextToEveryServerOfTheSelectedId) {
  LobbyOnLoopback first;
  LobbyOnLoopback second;
  join({first.server.address(), second.server.address()});
  ASSERT_TRUE(listed(2));
  compose("hello both");
  ASSERT_TRUE(click("✉", "message_panel"));
  // The click itself empties the field, before either server is seen to have the text.
  EXPECT_EQ(app.message_text, "");
  const std::vector<std::string> sent{"hello both"};
  EXPECT_TRUE(gui_frames_until(
      [&] { return first.script->texts_sent() == sent && second.script->texts_sent() == sent; }));
}

TEST_F(HealingPanels, ASendWhileTheServerIsDownComesBackAndOneAfterItsReturnArrives) {
  LobbyOnLoopback lobby;
  join({lobby.server.address()});
  ASSERT_TRUE(listed(1));
  // The wait below relies on this copy noticing the lost connection just as the stored client
  // does.
  const auto stored = app.active_servers->front().chat_client;
  lobby.server.stop();
  ASSERT_TRUE(gui_frames_until([&] { return !stored.is_connected(); }));

  compose("while down");
  ASSERT_TRUE(click("✉", "message_panel"));
  // The click emptied the field, so finding the text there again shows that the failed send gave
  // it back.
  ASSERT_TRUE(gui_frames_until([&] { return app.message_text == "while down"; }));
  lobby.server.start();
  // Only once the connection is open again does an empty list of sent texts show that nothing was
  // resent.
  ASSERT_TRUE(gui_frames_until(
      [&] { return log.count_starting(info, "Reopened the connection to ") == 1; }));
  EXPECT_THAT(lobby.script->texts_sent(), IsEmpty());  // not sent again by itself

  ASSERT_TRUE(click("✉", "message_panel"));
  EXPECT_TRUE(gui_frames_until(
      [&] { return lobby.script->texts_sent() == std::vector<std::string>{"while down"}; }));
}

TEST_F(HealingPanels, TheFirstSendAfterARestartArrives) {
  LobbyOnLoopback lobby;
  join({lobby.server.address()});
  ASSERT_TRUE(listed(1));
  // The connection in use before the restart: the stored one may be lost and already reopened
  // (by the poller, on reaching the server again) between two frames.
  const auto before = app.active_servers->front().chat_client.current().client;
  lobby.server.restart();
  // Waits until the old connection is known to be lost, so the send below cannot go out on it.
  ASSERT_TRUE(gui_frames_until([&] { return !before.is_connected(); }));
  compose("after the restart");
  ASSERT_TRUE(click("✉", "message_panel"));
  EXPECT_TRUE(gui_frames_until(
      [&] { return lobby.script->texts_sent() == std::vector<std::string>{"after the restart"}; }));
  EXPECT_EQ(app.message_text, "");
}

TEST_F(HealingPanels, AnUnreachableAddressIsListedAndCanBeRemovedFromTheAccount) {
  join({nowhere});
  ASSERT_TRUE(unfetched_shown(nowhere));
  EXPECT_THAT(labels(WidgetKind::button, "server_panel"), ElementsAre("+"));
  ASSERT_TRUE(click(nowhere, "server_panel"));
  EXPECT_EQ(app.selected_address, nowhere);
  // No server was fetched from this address, so there is no id to select.
  EXPECT_EQ(app.selected_server_id, "");
  // Draws the panel once more with the address selected, so that the record holds the buttons for
  // that selection.
  frame();
  EXPECT_THAT(labels(WidgetKind::button, "server_panel"), ElementsAre("+", "-"));
  ASSERT_TRUE(click("-", "server_panel"));
  // The account's server is where nothing listens either: the remove-server job reports that.
  EXPECT_TRUE(logged(err, "Error removing server: UnableToConnectToServer"));
}

TEST_F(HealingPanels, AServerThatNoLongerKnowsTheAccountCanBeJoinedAgain) {
  LobbyOnLoopback lobby;
  // Set before join, so that the first fetch already meets the refusal.
  lobby.script->refuse_rooms(ErrorCode::NotInServer);
  join({lobby.server.address()});
  ASSERT_TRUE(unfetched_shown(lobby.server.address()));
  ASSERT_TRUE(click(lobby.server.address(), "server_panel"));
  frame();
  // "Join" is offered here but not for the unreachable address: this server answered, with
  // NotInServer.
  EXPECT_THAT(labels(WidgetKind::button, "server_panel"), ElementsAre("+", "-", "Join"));
  ASSERT_TRUE(click("Join", "server_panel"));
  ASSERT_TRUE(listed(1));
  // The frames drawn while waiting must not repeat the join.
  EXPECT_EQ(lobby.script->calls("JoinServer"), 1u);
  frame();
  // The row now reads "lobby" in place of the address, and the selected address is cleared with
  // it.
  EXPECT_THAT(labels(WidgetKind::selectable, "server_panel"), ElementsAre("lobby"));
  EXPECT_EQ(app.selected_address, "");
}

}  // namespace
}  // namespace vesper::testing_support
