// The Preferences window and what it guards, drawn headless: its check boxes and the saved entry,
// the question before deleting the account, the hover texts of the "-" buttons, and the composer
// that an ended session leaves empty.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "shared/recent_log.hpp"
#include "src/app/key_value_store.hpp"
#include "src/app/preferences.hpp"
#include "ui/gui_fixture.hpp"

namespace vesper::testing_support {
namespace {

using ::testing::HasSubstr;
using ui::WidgetKind;

class PreferencesWindow : public GuiTest {};

TEST_F(PreferencesWindow, TheGearOpensAFloatingWindowWithACheckBoxPerPreference) {
  frame();
  const auto* gear = gui.record.find("⚙", WidgetKind::button, "top_panel");
  ASSERT_TRUE(gear);
  EXPECT_EQ(gear->text, "Preferences");
  ASSERT_TRUE(click("⚙", "top_panel"));
  EXPECT_TRUE(app.show_preferences);
  frame();
  std::vector<std::string> expected;
  for (const auto& field : app::preference_fields)
    expected.emplace_back(field.label);
  EXPECT_EQ(labels(WidgetKind::checkbox, "Preferences"), expected);
  const auto* window = gui.record.find("Preferences", WidgetKind::window);
  ASSERT_TRUE(window);
  EXPECT_GE(window->rect.width, 500);
  EXPECT_GE(window->rect.height, 200);
  // The defaults: only desktop notifications are on.
  for (const auto& field : app::preference_fields) {
    const auto* box = gui.record.find(field.label, WidgetKind::checkbox, "Preferences");
    ASSERT_TRUE(box);
    EXPECT_EQ(box->selected, field.name == "desktop_notifications") << field.label;
  }
}

TEST_F(PreferencesWindow, EachCheckBoxTogglesItsPreferenceAndTheSavedEntryFollows) {
  app.show_preferences = true;
  frame();
  for (const auto& field : app::preference_fields) {
    SCOPED_TRACE(std::string(field.name));
    const bool before = app.preferences.*field.member;
    app.preferences_changed = false;
    ASSERT_TRUE(click(field.label, "Preferences", WidgetKind::checkbox));
    EXPECT_NE(app.preferences.*field.member, before);
    EXPECT_TRUE(app.preferences_changed);
    EXPECT_EQ(gui.record.find(field.label, WidgetKind::checkbox)->selected, !before);

    app::KeyValueStore store;
    app.save(store);
    const auto saved = store.get(std::string(app::preferences_key));
    ASSERT_TRUE(saved);
    EXPECT_THAT(*saved, HasSubstr("\n" + std::string(field.name) + "=" +
                                  (before ? "false" : "true") + "\n"));
    EXPECT_EQ(app::read_preferences(*saved).value(), app.preferences);
  }
}

// The Activity window is reached from the Preferences window while what is happening is shown.
TEST_F(PreferencesWindow, AnActivityButtonOpensTheActivityWindowOnlyWhileItIsShown) {
  auto runtime = driver.runtime();
  runtime.recent_log = std::make_shared<log::RecentLines>();
  app::VesperApp logged{runtime};
  logged.show_preferences = true;
  gui.frame(logged);
  EXPECT_FALSE(gui.record.find("Activity", WidgetKind::button, "Preferences"));
  ASSERT_TRUE(gui.click(logged, "Show what is happening", "Preferences", WidgetKind::checkbox));
  gui.frame(logged);
  ASSERT_TRUE(gui.click(logged, "Activity", "Preferences"));
  gui.frame(logged);
  EXPECT_TRUE(gui.shows("Activity", WidgetKind::window));
}

// An entry this version cannot read stays until the user changes something in the window.
TEST_F(PreferencesWindow, AnUnreadableEntryIsReplacedOnlyOnceTheUserChangesAPreference) {
  app::KeyValueStore store;
  store.set(std::string(app::preferences_key), "version=99\nsomething=new\n");
  app::VesperApp stored{driver.runtime(), &store};
  stored.show_preferences = true;
  gui.frame(stored);
  stored.save(store);
  EXPECT_EQ(store.get(std::string(app::preferences_key)), "version=99\nsomething=new\n");
  ASSERT_TRUE(gui.click(stored, "Send with Enter", "Preferences", WidgetKind::checkbox));
  stored.save(store);
  const auto saved = store.get(std::string(app::preferences_key));
  ASSERT_TRUE(saved);
  EXPECT_TRUE(app::read_preferences(*saved).value().send_with_enter);
}

// ---------------------------------------------------------------------------------------------
// Deleting the account

class AccountDeletion : public GuiTest {
 protected:
  const std::string question = "Delete @ann:127.0.0.1 and all its data?";

  void ask_first() {
    sign_in_locally();
    app.preferences.ask_before_deleting_account = true;
    frame();
    ASSERT_TRUE(click("Delete Account", "top_panel"));
    ASSERT_TRUE(app.show_delete_account);
    frame();
  }
};

TEST_F(AccountDeletion, WhenAskedForAWindowNamesTheAccountAndCancelKeepsIt) {
  ask_first();
  EXPECT_TRUE(app.current_user);
  EXPECT_TRUE(gui.shows(question, WidgetKind::label, "Delete Account"));
  EXPECT_EQ(labels(WidgetKind::button, "Delete Account"),
            (std::vector<std::string>{"Delete", "Cancel"}));
  ASSERT_TRUE(click("Cancel", "Delete Account", WidgetKind::button));
  EXPECT_FALSE(app.show_delete_account);
  EXPECT_TRUE(app.current_user && app.saved_token);
  frame();
  EXPECT_FALSE(gui.shows("Delete Account", WidgetKind::window));

  // Escape cancels too.
  ASSERT_TRUE(click("Delete Account", "top_panel"));
  frame();
  ImGui::GetIO().AddKeyEvent(ImGuiKey_Escape, true);
  frame();
  ImGui::GetIO().AddKeyEvent(ImGuiKey_Escape, false);
  frame();
  EXPECT_FALSE(app.show_delete_account);
  EXPECT_TRUE(app.current_user);
}

TEST_F(AccountDeletion, ConfirmingDeletesTheAccountAsTheButtonDoesUnasked) {
  ask_first();
  const auto failures_before = gui_log.count_starting(err, "Failed to connect to server: ");
  ASSERT_TRUE(click("Delete", "Delete Account", WidgetKind::button));
  EXPECT_FALSE(app.current_user);
  EXPECT_FALSE(app.saved_username || app.saved_token || app.saved_auth_address);
  EXPECT_FALSE(app.show_delete_account);
  // The deletion job went to the authentication address, where nothing listens.
  EXPECT_TRUE(gui_frames_until([&] {
    return gui_log.count_starting(err, "Failed to connect to server: ") > failures_before;
  }));
}

// A question left open is withdrawn with the account, so it never asks about the next one.
TEST_F(AccountDeletion, EndingTheSessionWithdrawsTheQuestion) {
  ask_first();
  ASSERT_TRUE(click("Logout", "top_panel"));
  EXPECT_FALSE(app.show_delete_account);
  sign_in_locally();
  frame();
  EXPECT_FALSE(gui.shows("Delete Account", WidgetKind::window));
}

// ---------------------------------------------------------------------------------------------
// The "-" buttons and the composer

TEST_F(AccountDeletion, TheMinusButtonsSayWhatTheyDo) {
  sign_in_locally();
  auto lobby = server("lobby");
  lobby.is_admin = true;
  lobby.rooms = {room(1, "general")};
  app.active_servers = std::vector{lobby};
  app.selected_server_id = "lobby";
  app.selected_room_id = "general";
  frame();
  const auto* leave = gui.record.find("-", WidgetKind::button, "server_panel");
  const auto* remove = gui.record.find("-", WidgetKind::button, "room_panel");
  ASSERT_TRUE(leave && remove);
  EXPECT_EQ(leave->text, "Leave the server lobby");
  EXPECT_EQ(remove->text, "Delete the room general");
}

// Obvious fault mended: the next person to sign in was offered the last one's unsent draft, and a
// failed send of the last account came back into their composer.
TEST_F(AccountDeletion, AnEndedSessionLeavesNoDraftForTheNextAccount) {
  for (const char* button : {"Logout", "Delete Account"}) {
    SCOPED_TRACE(button);
    sign_in_locally();
    app.message_text = "a draft";
    frame();
    ASSERT_TRUE(click(button, "top_panel"));
    EXPECT_EQ(app.message_text, "");
  }
  sign_in_locally();
  app.current_user->username = "@next:127.0.0.1";
  app.unsent_message_channel.sender.send(
      app::UnsentMessage{"@ann:127.0.0.1", "lobby", "general", "ann's words"});
  frame();
  frame();
  EXPECT_EQ(app.message_text, "");
  app.unsent_message_channel.sender.send(
      app::UnsentMessage{"@next:127.0.0.1", "lobby", "general", "their own"});
  frame();
  EXPECT_EQ(app.message_text, "their own");
}

}  // namespace
}  // namespace vesper::testing_support
