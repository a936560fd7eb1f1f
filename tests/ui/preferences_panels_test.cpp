// The Preferences window and what it guards, drawn headless: its headings, check boxes, the choice
// of how to send, the recommended set and the saved entry, the questions before deleting the
// account, leaving a server and deleting a room, the hover texts of the "-" buttons, and the
// composer that an ended session leaves empty.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

#include "shared/recent_log.hpp"
#include "src/app/key_value_store.hpp"
#include "src/app/preferences.hpp"
#include "ui/gui_fixture.hpp"

namespace vesper::testing_support {
namespace {

using ::testing::HasSubstr;
using ui::WidgetKind;

class PreferencesWindow : public GuiTest {};

// The fields in the window's order: by heading, then as the table lists them.
std::vector<const app::PreferenceField*> fields_in_window_order() {
  std::vector<const app::PreferenceField*> ordered;
  for (const auto& [heading, name] : app::preference_headings) {
    for (const auto& field : app::preference_fields) {
      if (field.heading == heading) ordered.push_back(&field);
    }
  }
  return ordered;
}

TEST_F(PreferencesWindow, TheGearOpensTheWindowWithEachPreferenceUnderItsHeadingAndExplained) {
  frame();
  const auto* gear = gui.record.find("⚙", WidgetKind::button, "top_panel");
  ASSERT_TRUE(gear);
  EXPECT_EQ(gear->text, "Preferences");
  ASSERT_TRUE(click("⚙", "top_panel"));
  EXPECT_TRUE(app.show_preferences);
  frame();
  const auto* window = gui.record.find("Preferences", WidgetKind::window);
  ASSERT_TRUE(window);
  EXPECT_GE(window->rect.width, 500);
  EXPECT_GE(window->rect.height, 200);
  EXPECT_EQ(labels(WidgetKind::heading, "Preferences"),
            (std::vector<std::string>{"Reading", "Writing", "Notifications", "Connections",
                                      "Safety", "Speed"}));

  // Each check box comes under its heading, with its line in a quieter colour right below it
  // and its hover text in the record; by default only desktop notifications are on.
  std::vector<std::string> expected;
  for (const auto* field : fields_in_window_order())
    expected.emplace_back(field->label);
  EXPECT_EQ(labels(WidgetKind::checkbox, "Preferences"), expected);
  const auto& widgets = gui.record.widgets;
  for (const auto* field : fields_in_window_order()) {
    SCOPED_TRACE(std::string(field->name));
    const auto box = std::find_if(widgets.begin(), widgets.end(), [&](const auto& widget) {
      return widget.kind == WidgetKind::checkbox && widget.label == field->label;
    });
    ASSERT_NE(box, widgets.end());
    EXPECT_EQ(box->selected, field->name == "desktop_notifications");
    EXPECT_EQ(box->text, field->hover);
    ASSERT_NE(box + 1, widgets.end());
    EXPECT_EQ((box + 1)->kind, WidgetKind::label);
    EXPECT_EQ((box + 1)->label, field->description);
    // The line starts where the box's label does.
    EXPECT_GT((box + 1)->rect.x, box->rect.x);
    // The heading it sits under is the last one drawn before it.
    const auto heading =
        std::find_if(std::make_reverse_iterator(box), widgets.rend(),
                     [](const auto& widget) { return widget.kind == WidgetKind::heading; });
    ASSERT_NE(heading, widgets.rend());
    for (const auto& [kind, name] : app::preference_headings) {
      if (kind == field->heading) {
        EXPECT_EQ(heading->label, name);
      }
    }
  }
  // Every hover text of a preference that departs from the plain behaviour names it.
  for (const auto& field : app::preference_fields) {
    if (field.name == "desktop_notifications") continue;
    EXPECT_THAT(std::string(field.hover), HasSubstr("Plain behaviour: ")) << field.name;
  }
}

// One choice of three, shown as round buttons under Writing; the stored form keeps the two
// booleans older versions read, never both on.
TEST_F(PreferencesWindow, HowToSendIsOneChoiceOfThreeStoredAsTheOlderVersionsRead) {
  app.show_preferences = true;
  frame();
  std::vector<std::string> choices;
  for (const auto& choice : app::send_key_choices)
    choices.emplace_back(choice.label);
  EXPECT_EQ(choices, (std::vector<std::string>{"Enter inserts a line break; ✉ sends",
                                               "Enter sends, Shift+Enter breaks the line",
                                               "Ctrl+Enter sends"}));
  EXPECT_EQ(labels(WidgetKind::radio_button, "Preferences"), choices);
  struct Case {
    const char* label;
    app::SendKey key;
    const char* stored;
  };
  const Case cases[] = {
      {"Ctrl+Enter sends", app::SendKey::ctrl_enter,
       "send_with_enter=false\nsend_with_ctrl_enter=true\n"},
      {"Enter sends, Shift+Enter breaks the line", app::SendKey::enter,
       "send_with_enter=true\nsend_with_ctrl_enter=false\n"},
      {"Enter inserts a line break; ✉ sends", app::SendKey::button_only,
       "send_with_enter=false\nsend_with_ctrl_enter=false\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    app.preferences_changed = false;
    ASSERT_TRUE(click(c.label, "Preferences", WidgetKind::radio_button));
    EXPECT_EQ(app.preferences.send_key, c.key);
    EXPECT_TRUE(app.preferences_changed);
    for (const auto& choice : app::send_key_choices) {
      const auto* drawn = gui.record.find(choice.label, WidgetKind::radio_button);
      ASSERT_TRUE(drawn);
      EXPECT_EQ(drawn->selected, choice.key == c.key) << choice.label;
      EXPECT_EQ(drawn->text, choice.hover);
    }
    app::KeyValueStore store;
    app.save(store);
    EXPECT_THAT(store.get(std::string(app::preferences_key)).value_or(""), HasSubstr(c.stored));
  }
}

TEST_F(PreferencesWindow, TheRecommendedSetTurnsOnWhatUsersExpectAndSaysWhatItChanged) {
  app.preferences.local_time = true;  // on already: not named as a change
  app.show_preferences = true;
  frame();
  const auto* button =
      gui.record.find("Use the recommended set", WidgetKind::button, "Preferences");
  ASSERT_TRUE(button);
  EXPECT_EQ(button->text,
            "Turns on what most users of desktop chat programs expect:\nFollow new messages\n"
            "Local time\nReplies, edits and reactions\nEnter sends, Shift+Enter breaks the line\n"
            "Show what is happening\nAsk before irreversible actions\nFast history\n"
            "Each stays yours to change one by one.");
  ASSERT_TRUE(click("Use the recommended set", "Preferences"));
  const auto& p = app.preferences;
  EXPECT_TRUE(p.follow_new_messages && p.show_what_is_happening && p.local_time &&
              p.replies_edits_reactions && p.fast_history && p.ask_before_irreversible_actions);
  EXPECT_EQ(p.send_key, app::SendKey::enter);
  // Left as they were: what the set does not name.
  EXPECT_TRUE(p.desktop_notifications);
  EXPECT_FALSE(p.draft_per_room || p.keyboard_in_windows || p.people_and_moderation ||
               p.keep_room_list_up_to_date);
  EXPECT_TRUE(app.preferences_changed);
  EXPECT_TRUE(
      gui.shows("Turned on: \"Follow new messages\", \"Replies, edits and reactions\", "
                "\"Enter sends, Shift+Enter breaks the line\", \"Show what is happening\", "
                "\"Ask before irreversible actions\" and \"Fast history\".",
                WidgetKind::label, "Preferences"));
  // Each stays the user's to change.
  ASSERT_TRUE(click("Fast history", "Preferences", WidgetKind::checkbox));
  EXPECT_FALSE(app.preferences.fast_history);
  ASSERT_TRUE(click("Use the recommended set", "Preferences"));
  EXPECT_TRUE(gui.shows("Turned on: \"Fast history\".", WidgetKind::label, "Preferences"));
  ASSERT_TRUE(click("Use the recommended set", "Preferences"));
  EXPECT_TRUE(gui.shows("The recommended set was already on; nothing changed.", WidgetKind::label,
                        "Preferences"));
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
  ASSERT_TRUE(gui.click(stored, "Ctrl+Enter sends", "Preferences", WidgetKind::radio_button));
  stored.save(store);
  const auto saved = store.get(std::string(app::preferences_key));
  ASSERT_TRUE(saved);
  EXPECT_EQ(app::read_preferences(*saved).value().send_key, app::SendKey::ctrl_enter);
}

// ---------------------------------------------------------------------------------------------
// Deleting the account

class AccountDeletion : public GuiTest {
 protected:
  const std::string question = "Delete @ann:127.0.0.1 and all its data?";

  void ask_first() {
    sign_in_locally();
    app.preferences.ask_before_irreversible_actions = true;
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
            (std::vector<std::string>{"×", "Delete", "Cancel"}));
  ASSERT_TRUE(click("Cancel", "Delete Account", WidgetKind::button));
  EXPECT_FALSE(app.show_delete_account);
  EXPECT_TRUE(app.current_user && app.saved_token);
  frame();
  EXPECT_FALSE(gui.shows("Delete Account", WidgetKind::window));

  // Escape cancels too, where the keyboard is to close windows.
  app.preferences.keyboard_in_windows = true;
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
// Leaving a server and deleting a room

// A server whose calls fail at once, so that a started job shows as its error line.
class IrreversibleQuestions : public GuiTest {
 protected:
  void SetUp() override {
    sign_in_locally();
    auto lobby = broken_server("lobby");
    lobby.is_admin = true;
    lobby.rooms = {room(1, "general"), room(2, "dev")};
    app.active_servers = std::vector{lobby};
    app.selected_server_id = "lobby";
    app.selected_room_id = "general";
    frame();
  }
  // Until the job's error line is there (the server list and the room list stay as they are).
  bool job_failed(const std::string& line, std::size_t times = 1) {
    return gui_frames_until([&] { return log.count(err, line) >= times; });
  }
};

TEST_F(IrreversibleQuestions, UnaskedTheMinusButtonsActAtOnce) {
  ASSERT_TRUE(click("-", "room_panel"));
  EXPECT_FALSE(app.show_delete_room);
  EXPECT_TRUE(job_failed("Error deleting room: RPCError"));
  ASSERT_TRUE(click("-", "server_panel"));
  EXPECT_FALSE(app.show_leave_server);
  EXPECT_TRUE(job_failed("Error leaving server: RPCError"));
  EXPECT_FALSE(gui.shows("Leave Server", WidgetKind::window) ||
               gui.shows("Delete Room", WidgetKind::window));
}

TEST_F(IrreversibleQuestions, AskedTheyNameWhatTheClickConcernedAndCancelKeepsIt) {
  app.preferences.ask_before_irreversible_actions = true;
  ASSERT_TRUE(click("-", "room_panel"));
  frame();
  EXPECT_TRUE(gui.shows("Delete the room general of lobby and all its messages?", WidgetKind::label,
                        "Delete Room"));
  EXPECT_EQ(labels(WidgetKind::button, "Delete Room"),
            (std::vector<std::string>{"×", "Delete", "Cancel"}));
  ASSERT_TRUE(click("Cancel", "Delete Room", WidgetKind::button));
  EXPECT_FALSE(app.show_delete_room);

  ASSERT_TRUE(click("-", "server_panel"));
  frame();
  EXPECT_TRUE(gui.shows("Leave the server lobby?", WidgetKind::label, "Leave Server"));
  EXPECT_EQ(labels(WidgetKind::button, "Leave Server"),
            (std::vector<std::string>{"×", "Leave", "Cancel"}));
  ASSERT_TRUE(click("Cancel", "Leave Server", WidgetKind::button));
  EXPECT_FALSE(app.show_leave_server);
  frame();
  EXPECT_FALSE(gui.shows("Leave Server", WidgetKind::window));

  // Nothing was started: the frames go by without a job's line.
  gui_frames_until([] { return false; }, std::chrono::milliseconds(200));
  EXPECT_EQ(log.count_starting(err, "Error deleting room: "), 0u);
  EXPECT_EQ(log.count_starting(err, "Error leaving server: "), 0u);
}

TEST_F(IrreversibleQuestions, ConfirmingActsOnWhatWasSelectedAtTheClick) {
  app.preferences.ask_before_irreversible_actions = true;
  ASSERT_TRUE(click("-", "room_panel"));
  app.selected_room_id = "dev";  // selected elsewhere while the question is open
  frame();
  EXPECT_TRUE(gui.shows("Delete the room general of lobby and all its messages?", WidgetKind::label,
                        "Delete Room"));
  ASSERT_TRUE(click("Delete", "Delete Room", WidgetKind::button));
  EXPECT_FALSE(app.show_delete_room);
  EXPECT_TRUE(job_failed("Error deleting room: RPCError"));

  ASSERT_TRUE(click("-", "server_panel"));
  ASSERT_TRUE(click("Leave", "Leave Server", WidgetKind::button));
  EXPECT_FALSE(app.show_leave_server);
  EXPECT_TRUE(job_failed("Error leaving server: RPCError"));

  // A question left open is withdrawn with the account.
  ASSERT_TRUE(click("-", "server_panel"));
  ASSERT_TRUE(click("-", "room_panel"));
  ASSERT_TRUE(app.show_leave_server && app.show_delete_room);
  ASSERT_TRUE(click("Logout", "top_panel"));
  EXPECT_FALSE(app.show_leave_server || app.show_delete_room);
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
