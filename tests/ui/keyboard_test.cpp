// The keyboard, drawn headless: the composer's keys under the preferences, the composer keeping
// the keyboard, Escape in the dialogs, and the focus of a window opened by a result.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/scripted_lobby.hpp"
#include "ui/gui_fixture.hpp"

namespace vesper::testing_support {
namespace {

using ui::WidgetKind;

constexpr const char* composer = "Send a message...";

class Keyboard : public GuiTest {
 protected:
  LobbyOnLoopback lobby;

  // Signed in, with the room selected on a server that takes every message: a started send job is
  // seen only in the emptied composer, and no failure hands the text back. The server's connection
  // is open before the first send, which a record whose connection has yet to fail would make a
  // race between the send and the connection's end.
  void in_a_room() {
    sign_in_locally();
    auto connected =
        run_blocking(driver.executor(), chat::VesperChatClient::connect(lobby.server.address()));
    ASSERT_TRUE(connected) << connected.error();
    app.active_servers = std::vector{types::CServer{.chat_client = std::move(*connected),
                                                    .server_id = "lobby",
                                                    .domain = "127.0.0.1",
                                                    .port = lobby.server.port(),
                                                    .rooms = {room(1, "general")}}};
    app.selected_server_id = "lobby";
    app.selected_room_id = "general";
    frame();
  }

  void press(ImGuiKey key, std::initializer_list<ImGuiKey> modifiers = {}) {
    gui.press(app, key, modifiers);
  }

  // Typed into whatever has the keyboard, without clicking anywhere.
  void type_on(std::string_view text) {
    ImGui::GetIO().AddInputCharactersUTF8(std::string(text).c_str());
    frame();
    frame();
  }

  // The frames the shell draws without waiting for input, as long as the interface asks.
  void frames_while_wanted() {
    for (int drawn = 0; gui.context.frame_wanted && drawn < 10; ++drawn)
      frame();
  }
};

TEST_F(Keyboard, TheComposerSendsOnlyWithTheKeysThePreferencesChoose) {
  struct Case {
    const char* name;
    bool send_with_enter, send_with_ctrl_enter;
    ImGuiKey key;
    std::initializer_list<ImGuiKey> modifiers;
    bool sends;
  };
  const Case cases[] = {
      // By default Enter breaks the line and no key sends; Ctrl+Enter breaks it too rather than
      // taking the keyboard away.
      {"default Enter", false, false, ImGuiKey_Enter, {}, false},
      {"default Ctrl+Enter", false, false, ImGuiKey_Enter, {ImGuiMod_Ctrl}, false},
      {"default keypad Enter", false, false, ImGuiKey_KeypadEnter, {}, false},
      {"Enter sends", true, false, ImGuiKey_Enter, {}, true},
      {"keypad Enter sends", true, false, ImGuiKey_KeypadEnter, {}, true},
      {"Shift+Enter breaks the line", true, false, ImGuiKey_Enter, {ImGuiMod_Shift}, false},
      {"Ctrl+Enter is not chosen", true, false, ImGuiKey_Enter, {ImGuiMod_Ctrl}, false},
      {"Ctrl+Enter sends", false, true, ImGuiKey_Enter, {ImGuiMod_Ctrl}, true},
      {"Ctrl+Shift+Enter sends",
       false,
       true,
       ImGuiKey_Enter,
       {ImGuiMod_Ctrl, ImGuiMod_Shift},
       true},
      {"Enter is not chosen", false, true, ImGuiKey_Enter, {}, false},
      {"both: Enter", true, true, ImGuiKey_Enter, {}, true},
      {"both: Ctrl+Enter", true, true, ImGuiKey_Enter, {ImGuiMod_Ctrl}, true},
      {"both: Shift+Enter", true, true, ImGuiKey_Enter, {ImGuiMod_Shift}, false},
  };
  in_a_room();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    app.preferences.send_with_enter = c.send_with_enter;
    app.preferences.send_with_ctrl_enter = c.send_with_ctrl_enter;
    ASSERT_TRUE(gui.clear(app, composer, "message_panel"));
    type_on("hi");
    ASSERT_EQ(app.message_text, "hi");
    press(c.key, c.modifiers);
    EXPECT_EQ(app.message_text, c.sends ? "" : "hi\n");
    EXPECT_EQ(field_text(composer, "message_panel"), app.message_text);
    // Either way the composer still has the keyboard.
    type_on("x");
    EXPECT_EQ(app.message_text, c.sends ? "x" : "hi\nx");
  }
}

TEST_F(Keyboard, AHeldSendingKeySendsOnceAndBreaksNoLines) {
  in_a_room();
  app.preferences.send_with_enter = true;
  ASSERT_TRUE(click(composer, "message_panel", WidgetKind::text_field));
  type_on("once");
  ImGuiIO& io = ImGui::GetIO();
  io.AddKeyEvent(ImGuiKey_Enter, true);
  frame();
  EXPECT_EQ(app.message_text, "");
  // Held well past the key's repeat delay.
  app.message_text = "typed meanwhile";
  for (int held = 0; held < 60; ++held)
    frame();
  io.AddKeyEvent(ImGuiKey_Enter, false);
  frame();
  EXPECT_EQ(app.message_text, "typed meanwhile");
}

TEST_F(Keyboard, TheComposerKeepsTheKeyboardAfterTheSendButton) {
  in_a_room();
  ASSERT_TRUE(type(composer, "message_panel", "first"));
  ASSERT_TRUE(click("✉", "message_panel"));
  EXPECT_EQ(app.message_text, "");
  frames_while_wanted();
  type_on("second");
  EXPECT_EQ(app.message_text, "second");
  EXPECT_EQ(field_text(composer, "message_panel"), "second");
}

// The composer that has the keyboard shows what is put into it from outside: a failed send's text
// handed back, or nothing once the account is gone. The field used to write its own copy back
// over it.
TEST_F(Keyboard, AComposerWithTheKeyboardShowsATextPutIntoIt) {
  in_a_room();
  ASSERT_TRUE(click(composer, "message_panel", WidgetKind::text_field));
  app.unsent_message_channel.sender.send(
      app::UnsentMessage{app.current_user->username, "lobby", "general", "handed back"});
  frame();
  frame();
  EXPECT_EQ(app.message_text, "handed back");
  EXPECT_EQ(field_text(composer, "message_panel"), "handed back");
  type_on("!");
  EXPECT_EQ(app.message_text, "handed back!");

  app.forget_account();
  frame();
  frame();
  EXPECT_EQ(app.message_text, "");
  EXPECT_EQ(field_text(composer, "message_panel"), "");
}

TEST_F(Keyboard, EscapeClosesTheDialogThatHasTheKeyboardAndKeepsItsTexts) {
  struct Case {
    const char* title;
    bool app::VesperApp::*open;
    const char* field;  // typed into first, when there is one
    std::string app::VesperApp::*text;
  };
  const Case cases[] = {
      {"Signup", &app::VesperApp::show_signup, "Email: ", &app::VesperApp::email_text},
      {"Login", &app::VesperApp::show_login, "Username: ", &app::VesperApp::username_text},
      {"Auth Code", &app::VesperApp::show_auth_code, "Code: ", &app::VesperApp::login_code_text},
      {"Add Server", &app::VesperApp::show_add_server,
       "Domain: ", &app::VesperApp::add_server_domain},
      {"Add Room", &app::VesperApp::show_add_room, "Name: ", &app::VesperApp::add_room_name},
      {"Info", &app::VesperApp::show_info, nullptr, nullptr},
      {"Preferences", &app::VesperApp::show_preferences, nullptr, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    app.*c.open = true;
    frame();
    frame();
    std::string typed;
    if (c.field) {
      ASSERT_TRUE(type(c.field, c.title, "42"));
      typed = app.*c.text;
      ASSERT_THAT(typed, ::testing::EndsWith("42"));
    }
    press(ImGuiKey_Escape);
    EXPECT_FALSE(app.*c.open);
    if (c.field) {
      EXPECT_EQ(app.*c.text, typed);
    }
    EXPECT_FALSE(gui.shows(c.title, WidgetKind::window));
  }
}

TEST_F(Keyboard, EscapeClosesOnlyTheDialogThatHasTheKeyboard) {
  app.show_info = true;
  frame();
  app.show_login = true;  // opened last, so it has the keyboard
  frame();
  frame();
  press(ImGuiKey_Escape);
  EXPECT_FALSE(app.show_login);
  EXPECT_TRUE(app.show_info);
  // The central panel's composer is no dialog: Escape there closes nothing.
  ASSERT_TRUE(click(composer, "message_panel", WidgetKind::text_field));
  press(ImGuiKey_Escape);
  EXPECT_TRUE(app.show_info);
}

// The toolkit's Escape put back the text the composer had when it took the keyboard: with the
// keyboard kept from one message to the next, a message already sent.
TEST_F(Keyboard, EscapeInTheComposerNeitherDropsTheDraftNorBringsBackASentText) {
  in_a_room();
  app.preferences.send_with_enter = true;
  app.message_text = "sent before";
  ASSERT_TRUE(click(composer, "message_panel", WidgetKind::text_field));
  press(ImGuiKey_Enter);
  ASSERT_EQ(app.message_text, "");
  type_on("draft");
  press(ImGuiKey_Escape);
  EXPECT_EQ(app.message_text, "draft");
  type_on("!");
  EXPECT_EQ(app.message_text, "draft!");
}

// Obvious fault mended: the Auth Code window opened by a result asked for the keyboard in its
// first frame, the focus landed a frame later, and the shell drew that frame only for the first
// key, which the field then took the keyboard with and dropped.
TEST_F(Keyboard, TheAuthCodeWindowOpenedByAResultTakesTheFirstDigitTyped) {
  frame();
  app.login_flow_channel.sender.send(app::LoginFlowResult{});
  frame();
  ASSERT_TRUE(app.show_auth_code);
  frames_while_wanted();
  type_on("0042");
  EXPECT_EQ(app.login_code_text, "0042");

  // Closed and opened again by another result, it still holds what was typed.
  press(ImGuiKey_Escape);
  ASSERT_FALSE(app.show_auth_code);
  app.login_flow_channel.sender.send(app::LoginFlowResult{});
  frame();
  ASSERT_TRUE(app.show_auth_code);
  EXPECT_EQ(field_text("Code: ", "Auth Code"), "0042");
  frames_while_wanted();
  EXPECT_EQ(app.login_code_text, "0042");
}

}  // namespace
}  // namespace vesper::testing_support
