// The top panel, the sign-in dialogs and the Info window, drawn headless and clicked by label.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/mixed_history.hpp"
#include "app/servers.hpp"
#include "src/ui/digits.hpp"
#include "src/ui/gui/number_text.hpp"
#include "ui/gui_fixture.hpp"

namespace vesper::testing_support {
namespace {

using ::testing::ElementsAre;
using ui::WidgetKind;

class TopPanel : public GuiTest {};

TEST_F(TopPanel, ShowsTheAccountButtonsOfTheSignedOutAndSignedInStates) {
  frame();
  EXPECT_EQ(left_to_right(WidgetKind::button, "top_panel"),
            (std::vector<std::string>{"Sign Up", "Login", "Quit", "⚙", "ℹ"}));
  // The theme selector sits at the right end, reading left to right.
  EXPECT_THAT(left_to_right(WidgetKind::selectable, "top_panel"),
              ElementsAre("☀ Light", "🌙 Dark", "💻 System"));
  const auto* info = gui.record.find("ℹ", WidgetKind::button, "top_panel");
  const auto* light = gui.record.find("☀ Light", WidgetKind::selectable, "top_panel");
  const auto* system = gui.record.find("💻 System", WidgetKind::selectable, "top_panel");
  const auto* panel = gui.record.find("top_panel", WidgetKind::window);
  ASSERT_TRUE(info && light && system && panel);
  // Order alone would not prove the placement. The last button must end before the first theme
  // entry begins, and the last entry must end within 20 units of the panel's right edge.
  EXPECT_LT(info->rect.right(), light->rect.x);
  EXPECT_GT(system->rect.right(), panel->rect.right() - 20);

  sign_in_locally();
  frame();
  EXPECT_EQ(left_to_right(WidgetKind::button, "top_panel"),
            (std::vector<std::string>{"Logout", "Quit", "⚙", "Delete Account", "ℹ"}));
  // The hover texts say who is signed in.
  ASSERT_TRUE(app.current_user);
  const std::string& userid = app.current_user->username;
  // The hover texts below are compared with this id, so its full form is required first: a leading
  // "@" and a ":" somewhere in it. A bare name would fail here.
  ASSERT_TRUE(userid.starts_with("@") && userid.find(':') != std::string::npos) << userid;
  EXPECT_EQ(gui.record.find("Logout", WidgetKind::button, "top_panel")->text, "Sign out " + userid);
  EXPECT_EQ(gui.record.find("ℹ", WidgetKind::button, "top_panel")->text,
            "Info: signed in as " + userid);
}

TEST_F(TopPanel, OpeningButtonsOnlyEverOpen) {
  frame();
  // The second round clicks the same buttons while everything is already open. A button that
  // toggled its window would pass the first round and leave its flag false in the second.
  for (int click_count = 0; click_count < 2; ++click_count) {
    ASSERT_TRUE(click("Sign Up", "top_panel"));
    ASSERT_TRUE(click("Login", "top_panel"));
    ASSERT_TRUE(click("ℹ", "top_panel"));
    EXPECT_TRUE(app.show_signup);
    EXPECT_TRUE(app.show_login);
    EXPECT_TRUE(app.show_info);
  }
}

TEST_F(TopPanel, QuitAsksTheShellToCloseAndTheThemeSelectorSetsThePreference) {
  frame();
  ASSERT_TRUE(click("Quit", "top_panel"));
  EXPECT_TRUE(gui.context.close_requested);

  ASSERT_TRUE(click("☀ Light", "top_panel", WidgetKind::selectable));
  EXPECT_EQ(gui.context.theme, ui::ThemePreference::light);
  // The click changes the preference, and the record holds what was drawn. A fresh frame is needed
  // before the entries can be checked for being drawn as selected.
  frame();
  EXPECT_TRUE(gui.record.find("☀ Light", WidgetKind::selectable)->selected);
  EXPECT_FALSE(gui.record.find("💻 System", WidgetKind::selectable)->selected);
  ASSERT_TRUE(click("🌙 Dark", "top_panel", WidgetKind::selectable));
  EXPECT_EQ(gui.context.theme, ui::ThemePreference::dark);
}

// Logout and Delete Account act alike locally, at once, whatever the server later says; here
// nothing listens at the authentication address, so the only trace is the job's error line.
TEST_F(TopPanel, EndingTheSessionForgetsTheAccountInTheSameFrame) {
  // Both rounds use the same application, so the second also shows that signing in again works
  // after the first has forgotten the account.
  for (const char* button : {"Logout", "Delete Account"}) {
    SCOPED_TRACE(button);
    sign_in_locally();
    app.active_servers = std::vector{server("lobby")};
    app.selected_server_id = "lobby";
    app.selected_room_id = "general";
    frame();  // starts the server's event poller
    // One listed server must have exactly one poller here, or the later check that no pollers
    // remain would prove nothing.
    ASSERT_EQ(app.event_pollers.size(), 1u);

    // The second round starts with the first round's error line already captured. The count is
    // taken before the click and must grow, because a test for any such line would pass at once.
    const auto failures_before = gui_log.count_starting(err, "Failed to connect to server: ");
    ASSERT_TRUE(click(button, "top_panel"));
    EXPECT_FALSE(app.current_user);  // in the frame of the click
    EXPECT_FALSE(app.saved_username || app.saved_token || app.saved_auth_address);
    EXPECT_FALSE(app.active_servers);
    EXPECT_TRUE(app.selected_server_id.empty() && app.selected_room_id.empty());
    EXPECT_TRUE(app.event_pollers.empty());
    frame();
    EXPECT_TRUE(gui.shows("Sign Up", WidgetKind::button, "top_panel"));
    EXPECT_FALSE(gui.shows("lobby", WidgetKind::selectable));
    // Waiting for the job's line also keeps the rounds apart: a late line from Logout could
    // otherwise be taken for the one that Delete Account should cause.
    EXPECT_TRUE(gui_frames_until([&] {
      return gui_log.count_starting(err, "Failed to connect to server: ") > failures_before;
    }));
  }
}

// The outcome of signing out or deleting the account is logged as the service answered it.
TEST(SessionEndingJobs, LogSuccessOnlyWhenTheServiceAgrees) {
  DevServers servers;
  struct Case {
    const char* button;
    bool valid_token;
    spdlog::level::level_enum level;
    const char* line;
  };
  const Case cases[] = {
      {"Logout", true, info, "Signed out!"},
      {"Logout", false, err, "Error signing out: InvalidToken"},
      {"Delete Account", true, info, "Account deleted successfully!"},
      {"Delete Account", false, err, "Error deleting account: InvalidToken"},
  };
  // Gives the cases the names user0 to user3, so none is signed up twice and an account signed out
  // or deleted in one case cannot affect the next.
  int account = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.button) + (c.valid_token ? " valid" : " invalid"));
    // Declared first so that it is destroyed last: the application goes before the driver, and the
    // driver before the capture whose sink the jobs log to. A new capture for each case also
    // starts empty, which lets the count below be exactly one.
    LogCapture gui_log{"vesper_client::ui::gui"};
    FrameDriver driver;
    app::VesperApp app{driver.runtime()};
    HeadlessGui gui;
    const std::string name = "user" + std::to_string(account++);
    const std::string token = servers.sign_up(name);
    // The user is put in place directly, without the dialogs. The account exists in the refused
    // cases too, so the wrong token is the only thing that separates them from the accepted ones.
    app.current_user = types::CUser{.id = 1,
                                    .auth_address = servers.auth_address(),
                                    .username = DevServers::user_id(name),
                                    .token = c.valid_token ? token : "not-the-token"};
    gui.frame(app);
    ASSERT_TRUE(gui.click(app, c.button, "top_panel"));
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The job logs its outcome without another frame being drawn, so the loop only waits for
    // wakes. Each wait ends after 50 ms at the latest, so the 20 second limit is noticed even if
    // no wake comes; the count below then fails instead of the test hanging.
    while (gui_log.count(c.level, c.line) == 0 && std::chrono::steady_clock::now() < give_up) {
      driver.wait_for_wake(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(gui_log.count(c.level, c.line), 1u);
    const bool logout = std::string_view(c.button) == "Logout";
    const char* success = logout ? "Signed out!" : "Account deleted successfully!";
    // A refusal must not be logged as a success as well. The line to look for depends on the
    // button, since the two actions report success in different words.
    if (!c.valid_token) {
      EXPECT_EQ(gui_log.count(info, success), 0u);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Sign-in dialogs

class SignInDialogs : public GuiTest {};

TEST(DigitFilter, KeepsOnlyAsciiDigitsInOrder) {
  struct Case {
    std::string typed, kept;
  };
  const Case cases[] = {
      {"5052", "5052"},   {"50a52", "5052"}, {"1 2-3", "123"},
      {"", ""},           {"abc", ""},       {"٥٠٥١", ""},  // Arabic-Indic digits
      {"０１２", ""},                                       // fullwidth digits
      {"12\n34", "1234"},
  };
  for (const auto& c : cases) {
    std::string text = c.typed;
    // The filter works in place, so it gets a copy and the typed text stays whole for the failure
    // message. For example "1 2-3" becomes "123", while digits of other scripts are dropped like
    // letters.
    ui::keep_ascii_digits(text);
    EXPECT_EQ(text, c.kept) << c.typed;
  }
}

TEST(NumberText, ReadsDecimalDigitsWithinTheType) {
  using ui::gui::read_decimal;
  EXPECT_EQ(read_decimal<std::uint32_t>("4294967295"), 4294967295u);
  EXPECT_EQ(read_decimal<std::uint32_t>("4294967296"), std::nullopt);
  // Wrapped to 32 bits this would be 1410065407, which is larger than the 999999999 read before
  // the last digit. An overflow check that only looked for a shrinking value would miss it, though
  // it would catch 4294967296, which wraps to 0.
  EXPECT_EQ(read_decimal<std::uint32_t>("9999999999"), std::nullopt);
  EXPECT_EQ(read_decimal<std::uint32_t>("000042"), 42u);
  EXPECT_EQ(read_decimal<std::uint32_t>(""), std::nullopt);
  EXPECT_EQ(read_decimal<std::uint16_t>("65535"), 65535u);
  EXPECT_EQ(read_decimal<std::uint16_t>("65536"), std::nullopt);
  // Leading zeros neither make the number too long nor turn it into octal, where 05051 would be
  // 2601.
  EXPECT_EQ(read_decimal<std::uint16_t>("05051"), 5051u);
  // A sign is refused outright. Converted to 16 unsigned bits, -1 would otherwise pass as port
  // 65535.
  EXPECT_EQ(read_decimal<std::uint16_t>("-1"), std::nullopt);
  EXPECT_EQ(read_decimal<std::uint16_t>("+1"), std::nullopt);
}

TEST_F(SignInDialogs, PortAndCodeFieldsDropEverythingButAsciiDigitsAsTheyAreTyped) {
  app.show_login = true;
  frame();
  // The port starts out as 5052, the very text expected at the end, so it has to be emptied first
  // or the check would pass with nothing typed. The two pieces then leave "505" and "2", which
  // shows that later typing is filtered and added to what is there.
  ASSERT_TRUE(gui.clear(app, "Port: ", "Login"));
  EXPECT_EQ(app.auth_port_text, "");
  ASSERT_TRUE(type("Port: ", "Login", "50a5"));
  ASSERT_TRUE(type("Port: ", "Login", "2 -٣"));
  EXPECT_EQ(app.auth_port_text, "5052");
  // The username is not filtered.
  ASSERT_TRUE(type("Username: ", "Login", " bob 7"));
  EXPECT_EQ(app.username_text, " bob 7");

  app.show_login = false;
  app.show_auth_code = true;
  frame();
  ASSERT_TRUE(type("Code: ", "Auth Code", "12-34 5x6"));
  EXPECT_EQ(app.login_code_text, "123456");
}

TEST_F(SignInDialogs, AnOpeningWindowTakesTheKeyboardInItsFirstFieldToFill) {
  app.show_auth_code = true;
  frame();
  frame();
  // The characters go to whatever holds the keyboard. No field is clicked or named, so they reach
  // the code only if the window took the focus itself when it opened.
  ImGui::GetIO().AddInputCharactersUTF8("0042");
  frame();
  frame();
  EXPECT_EQ(app.login_code_text, "0042");
}

TEST_F(SignInDialogs, SignupAndLoginShareTheirFields) {
  app.show_signup = true;
  app.show_login = true;
  frame();
  EXPECT_THAT(labels(WidgetKind::text_field, "Signup"),
              ElementsAre("Domain: ", "Port: ", "Username: ", "Email: "));
  EXPECT_THAT(labels(WidgetKind::text_field, "Login"),
              ElementsAre("Domain: ", "Port: ", "Username: "));
  EXPECT_EQ(field_text("Domain: ", "Login"), "localhost");
  EXPECT_EQ(field_text("Port: ", "Login"), "5052");
  ASSERT_TRUE(type("Username: ", "Login", "bob"));  // Login opened last, so it is on top
  // Both windows edit the same text in the application. Another frame makes Signup draw what was
  // typed in Login.
  frame();
  EXPECT_EQ(field_text("Username: ", "Signup"), "bob");
}

TEST_F(SignInDialogs, WindowsAreFloatingWithTheirMinimumSize) {
  app.show_signup = true;
  app.show_info = true;
  app.show_add_server = true;
  frame();
  for (const char* title : {"Signup", "Info", "Add Server"}) {
    const auto* window = gui.record.find(title, WidgetKind::window);
    ASSERT_TRUE(window) << title;
    EXPECT_GE(window->rect.width, 500) << title;
    EXPECT_GE(window->rect.height, 200) << title;
  }
  EXPECT_FALSE(gui.shows("Login", WidgetKind::window));
}

TEST_F(SignInDialogs, UnreachableServerIsOnlyLogged) {
  app.show_login = true;
  app.auth_domain_text = "127.0.0.1";
  app.auth_port_text = std::to_string(nowhere_port);
  frame();
  ASSERT_TRUE(click("Send Login Code", "Login"));
  EXPECT_TRUE(gui_frames_until(
      [&] { return gui_log.count_starting(err, "Failed to connect to server: "); }));
  // Checked only after the failure is logged: before the request ends, these flags would look the
  // same whatever its outcome. The dialog stays open and no code is asked for.
  EXPECT_FALSE(app.show_auth_code);
  EXPECT_TRUE(app.show_login);
}

// The whole road through the dialogs against the development servers: an account, its code, the
// token, the user.
class SignInRoad : public GuiRoadTest {};

TEST_F(SignInRoad, SignUpThenLoginWithTheMailedCode) {
  app.show_signup = true;
  gui.frame(app);
  // Typing adds to what a field holds, and the domain and port come filled in, so both are cleared
  // first. The username and email are typed straight away.
  ASSERT_TRUE(gui.clear(app, "Domain: ", "Signup"));
  ASSERT_TRUE(gui.type(app, "Domain: ", "Signup", "127.0.0.1"));
  ASSERT_TRUE(gui.clear(app, "Port: ", "Signup"));
  ASSERT_TRUE(gui.type(app, "Port: ", "Signup", std::to_string(servers.auth_port())));
  ASSERT_TRUE(gui.type(app, "Username: ", "Signup", "bob"));
  ASSERT_TRUE(gui.type(app, "Email: ", "Signup", "bob@example.com"));
  ASSERT_TRUE(gui.click(app, "Create Account", "Signup"));
  // The request runs in the background while frames are drawn. The code window is the sign that
  // the service has answered, so the code is read from the server only after it.
  ASSERT_TRUE(frames_until([&] { return gui.shows("Auth Code", WidgetKind::window); }));

  const auto code = std::to_string(servers.last_code("@bob:127.0.0.1"));
  ASSERT_TRUE(gui.type(app, "Code: ", "Auth Code", code));
  // The window name matters here: the top panel has a button with the same label, which opens the
  // login dialog instead of sending the code.
  ASSERT_TRUE(gui.click(app, "Login", "Auth Code"));
  ASSERT_TRUE(frames_until([&] { return gui.shows("Logout", WidgetKind::button, "top_panel"); }));
  EXPECT_FALSE(app.show_signup || app.show_login || app.show_auth_code);
  EXPECT_TRUE(app.login_code_text.empty());
  EXPECT_EQ(app.saved_username, "@bob:127.0.0.1");
  EXPECT_EQ(app.saved_auth_address, servers.auth_address());
  EXPECT_EQ(app.current_user->email, "bob@example.com");
  // The fields keep what was typed.
  EXPECT_EQ(app.username_text, "bob");
}

// ---------------------------------------------------------------------------------------------
// Info window

class InfoWindow : public GuiTest {
 protected:
  // Turns the Info window's part of the record into plain lines in the order recorded, with "---"
  // for a separator. Other kinds of widget are left out, so the positions the tests use count only
  // texts and separators. The lines are copies and stay valid after later frames.
  std::vector<std::string> lines() {
    std::vector<std::string> shown;
    for (const auto& widget : gui.record.widgets) {
      if (widget.window != "Info") continue;
      if (widget.kind == WidgetKind::label || widget.kind == WidgetKind::heading) {
        shown.push_back(widget.label);
      } else if (widget.kind == WidgetKind::separator) {
        shown.push_back("---");
      }
    }
    return shown;
  }
};

TEST_F(InfoWindow, ShowsTheSavedLoginWithTheTokenMasked) {
  app.show_info = true;
  frame();
  EXPECT_THAT(lines(), ElementsAre("Saved username: None", "Saved token: None",
                                   "Saved auth address: None", "---", "---", "Current user: None"));

  sign_in_locally();
  app.saved_username = "@bob:chat.example";
  // This token differs from the saved one, so a leak of either can be told. The quote and the line
  // break could be escaped in a debug form, but "secret" would read the same, which is why the
  // search below looks for that part.
  app.current_user->token = "a\"secret\ntoken";
  app.active_servers.emplace();
  frame();
  const auto shown = lines();
  ASSERT_EQ(shown.size(), 6u);
  EXPECT_EQ(shown[0], "Saved username: Some(\"@bob:chat.example\")");
  EXPECT_EQ(shown[1], "Saved token: Some(<hidden>)");
  EXPECT_EQ(shown[3], "---");
  EXPECT_EQ(shown[4], "---");  // a present but empty server list shows nothing between
  EXPECT_THAT(shown[5], ::testing::StartsWith("Current user: Some(CUser {"));
  EXPECT_THAT(shown[5], ::testing::HasSubstr("token: <hidden>"));
  for (const auto& line : shown) {
    EXPECT_EQ(line.find("ann-token"), std::string::npos) << line;
    EXPECT_EQ(line.find("secret"), std::string::npos) << line;
  }

  app.active_servers = std::vector{server("lobby")};
  frame();
  const auto with_server = lines();
  // The server adds two lines between the separators, its id and its record, so six lines become
  // eight and the current user moves from position 5 to 7.
  ASSERT_EQ(with_server.size(), 8u);
  EXPECT_EQ(with_server[4], "lobby");
  EXPECT_THAT(with_server[5], ::testing::StartsWith("CServer {"));

  ASSERT_TRUE(click("Logout", "top_panel"));
  frame();
  EXPECT_THAT(lines(), ElementsAre("Saved username: None", "Saved token: None",
                                   "Saved auth address: None", "---", "---", "Current user: None"));
  EXPECT_TRUE(app.show_info);
}

// A server's record reads exactly as its debug form always has, kept between frames and brought up
// to date as its messages arrive.
TEST_F(InfoWindow, ShowsEachServerRecordAsItsDebugForm) {
  app.show_info = true;
  app.active_servers = std::vector{mixed_server_record(idle_io)};
  frame();
  std::size_t arrived = 0;
  for (auto& message : mixed_history()) {
    app::append_message_once(app.active_servers->front(), std::move(message));
    // Drawing after every third message makes the kept text go out of date and be renewed several
    // times, with more than one message to catch up on. A text built once and never renewed would
    // fail the comparison at the end; the frame after the loop covers messages left over from the
    // last three.
    if (++arrived % 3 == 0) frame();
  }
  frame();
  const auto shown = lines();
  ASSERT_EQ(shown.size(), 8u);
  EXPECT_EQ(shown[4], "lobby");
  EXPECT_EQ(shown[5], mixed_server_form);
}

}  // namespace
}  // namespace vesper::testing_support
