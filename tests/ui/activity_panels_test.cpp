// What is happening, shown while the user asks for it: the server rows' connection marks, the
// top bar's word on a retried sign-in, "…" beside a dialog's button while its request is in
// flight, and the log's failures as a fading notice and in the Activity window.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <asio/ip/tcp.hpp>
#include <regex>

#include "app/app_fixture.hpp"
#include "app/recent_log.hpp"
#include "app/records.hpp"
#include "app/servers.hpp"
#include "shared/recent_log.hpp"
#include "src/ui/gui/activity.hpp"
#include "src/ui/gui/activity_marks.hpp"
#include "src/ui/layout.hpp"
#include "ui/headless_gui.hpp"

namespace vesper::testing_support {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using State = app::ServerConnection::State;
using ui::WidgetKind;
using namespace std::chrono_literals;

// A port that takes connections and never answers: a request to it stays in flight until the
// listener closes, which resets the connections it holds.
class SilentListener {
 public:
  std::string address() const {
    return "127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port());
  }
  std::uint16_t port() const { return acceptor_.local_endpoint().port(); }
  void close() { acceptor_.close(); }

 private:
  asio::io_context io_;  // never run: nothing is accepted
  asio::ip::tcp::acceptor acceptor_{io_, {asio::ip::make_address("127.0.0.1"), 0}};
};

class ActivityPanels : public ::testing::Test {
 protected:
  ActivityPanels() { app.preferences.show_what_is_happening = true; }

  app::Runtime runtime() {
    auto runtime = driver.runtime();
    runtime.recent_log = recent.sink;
    return runtime;
  }

  void frame() { gui.frame(app); }
  bool click(std::string_view label, std::string_view window = {},
             std::optional<WidgetKind> kind = std::nullopt) {
    return gui.click(app, label, window, kind);
  }
  template <class Done>
  bool frames_until(Done done) {
    return gui.frames_until(app, driver, done);
  }
  std::vector<std::string> labels(WidgetKind kind, std::string_view window) const {
    return gui.record.labels(kind, window);
  }
  bool shows_label(std::string_view label, std::string_view window) const {
    return gui.shows(label, WidgetKind::label, window);
  }

  types::CServer server(std::string server_id, std::uint16_t port) {
    return server_record(idle_io, std::move(server_id), "127.0.0.1", port);
  }
  void sign_in_locally(std::vector<std::string> addresses = {}) {
    app.current_user = types::CUser{.id = 1,
                                    .auth_address = nowhere,
                                    .username = "@ann:127.0.0.1",
                                    .email = "ann@example.com",
                                    .server_addresses = std::move(addresses),
                                    .token = "ann-token"};
    app.saved_username = "@ann:127.0.0.1";
    app.saved_token = "ann-token";
    app.saved_auth_address = nowhere;
  }

  // The same order as the other interface tests: the application goes first, then its jobs'
  // threads, then the log captures nobody writes to any more.
  LogCapture log;
  LogCapture gui_log{"vesper_client::ui::gui"};
  RecentLog recent;
  asio::io_context idle_io;
  FrameDriver driver;
  app::VesperApp app{runtime()};
  HeadlessGui gui;

  const ClosedPort closed_port;
  const std::uint16_t nowhere_port = closed_port.port();
  const std::string nowhere = "127.0.0.1:" + std::to_string(nowhere_port);
};

// ---------------------------------------------------------------------------------------------
// Server rows

TEST(ConnectionText, NamesTheServerItsStateAndWhyItIsNotConnected) {
  const auto now = std::chrono::system_clock::time_point(std::chrono::seconds(1798729200));
  struct Case {
    const char* name;
    State state;
    const char* reason;
    std::chrono::seconds next_attempt;  // from now; 0: none
    const char* text;
  };
  const Case cases[] = {
      {"lobby", State::connecting, "", 0s, "lobby\n127.0.0.1:5051: connecting"},
      // An old reason and attempt time are not the state's any more.
      {"lobby", State::connected, "reset", 5s, "lobby\n127.0.0.1:5051: connected"},
      {"lobby", State::reconnecting, "ConnectionRefused", 4s,
       "lobby\n127.0.0.1:5051: reconnecting (ConnectionRefused); next attempt at 15:00:04 UTC"},
      // An attempt whose time has come is under way: no time to wait for.
      {"lobby", State::reconnecting, "ConnectionReset", -2s,
       "lobby\n127.0.0.1:5051: reconnecting (ConnectionReset)"},
      {"127.0.0.1:5051", State::unreachable, "get_info: DeadlineExceeded", 30s,
       "127.0.0.1:5051: unreachable (get_info: DeadlineExceeded); next attempt at 15:00:30 UTC"},
      {"127.0.0.1:5051", State::not_joined, "", 1s,
       "127.0.0.1:5051: not joined; next attempt at 15:00:01 UTC"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    app::ServerConnection connection;
    connection.state = c.state;
    connection.reason = c.reason;
    if (c.next_attempt != 0s) connection.next_attempt = now + c.next_attempt;
    EXPECT_EQ(ui::gui::describe_connection(c.name, "127.0.0.1:5051", connection, now), c.text);
  }
}

TEST_F(ActivityPanels, EachServerRowHasAMarkOfItsConnectionAndSaysWhyOnHover) {
  sign_in_locally({nowhere});
  app.active_servers = std::vector{server("lobby", 5051), server("dev", 5052), server("x", 5053)};
  // No pollers: the states are the test's.
  for (const auto& listed : *app.active_servers) {
    app.event_pollers.push_back(
        {listed.server_id, listed.domain, listed.port, app::PollerHandle(nullptr), {}});
  }
  app.server_connections[{"127.0.0.1", 5051}].state = State::connected;
  auto& lost = app.server_connections[{"127.0.0.1", 5052}];
  lost.state = State::reconnecting;
  lost.reason = "ConnectionRefused";
  // The third is listed without a tracked connection (its address left the account's list).
  auto& unreachable = app.server_connections[*types::ServerAddress::split(nowhere)];
  unreachable.state = State::unreachable;
  unreachable.reason = "ConnectionRefused";

  for (const bool shown : {false, true}) {
    SCOPED_TRACE(shown ? "shown" : "not shown");
    app.preferences.show_what_is_happening = shown;
    frame();
    // The rows' labels are those of every other frame.
    EXPECT_THAT(labels(WidgetKind::selectable, "server_panel"),
                ElementsAre("lobby", "dev", "x", nowhere));
    if (!shown) {
      EXPECT_THAT(labels(WidgetKind::mark, "server_panel"), IsEmpty());
      for (const auto& widget : gui.record.widgets) {
        if (widget.window == "server_panel") {
          EXPECT_EQ(widget.text, "") << widget.label;
        }
      }
      continue;
    }
    EXPECT_THAT(labels(WidgetKind::mark, "server_panel"),
                ElementsAre("connected", "reconnecting", "unreachable"));
    for (const auto& [row, mark] : std::vector<std::pair<std::string, std::string>>{
             {"lobby", "connected"}, {"dev", "reconnecting"}, {nowhere, "unreachable"}}) {
      const auto* drawn_row = gui.record.find(row, WidgetKind::selectable, "server_panel");
      const auto* drawn_mark = gui.record.find(mark, WidgetKind::mark, "server_panel");
      ASSERT_TRUE(drawn_row && drawn_mark) << row;
      // At the row's right end, on its line.
      EXPECT_GT(drawn_mark->rect.centre_x(), drawn_row->rect.centre_x()) << row;
      EXPECT_LE(drawn_mark->rect.right(), drawn_row->rect.right()) << row;
      EXPECT_NEAR(drawn_mark->rect.centre_y(), drawn_row->rect.centre_y(), 1) << row;
    }
    EXPECT_EQ(gui.record.find("lobby", WidgetKind::selectable)->text,
              "lobby\n127.0.0.1:5051: connected");
    EXPECT_EQ(gui.record.find("dev", WidgetKind::selectable)->text,
              "dev\n127.0.0.1:5052: reconnecting (ConnectionRefused)");
    EXPECT_EQ(gui.record.find("x", WidgetKind::selectable)->text, "");
    EXPECT_EQ(gui.record.find(nowhere, WidgetKind::selectable)->text,
              nowhere + ": unreachable (ConnectionRefused)");
  }
  // Selection works as before.
  ASSERT_TRUE(click("dev", "server_panel"));
  EXPECT_EQ(app.selected_server_id, "dev");
}

// ---------------------------------------------------------------------------------------------
// Automatic sign-in

TEST(SignInStatus, TellsOfARetryAndWhenTheNextAttemptComes) {
  const auto steady_now = std::chrono::steady_clock::now();
  const auto now = std::chrono::system_clock::time_point(std::chrono::seconds(1798729200));
  app::AutomaticSignIn attempt;
  EXPECT_EQ(ui::gui::sign_in_status_text(attempt, steady_now, now), "");  // the first attempt
  attempt.retrying = true;
  attempt.next_attempt = steady_now + 8s;
  EXPECT_EQ(ui::gui::sign_in_status_text(attempt, steady_now, now),
            "Signing in… next attempt at 15:00:08 UTC");
  const auto job = std::make_shared<int>();
  attempt.in_flight = job;  // the next attempt runs
  attempt.next_attempt = steady_now - 1s;
  EXPECT_EQ(ui::gui::sign_in_status_text(attempt, steady_now, now), "Signing in…");
}

TEST_F(ActivityPanels, TheTopBarSaysSigningInWhileTheAutomaticSignInRetries) {
  app.saved_username = "@ann:127.0.0.1";
  app.saved_token = "ann-token";
  app.saved_auth_address = nowhere;
  const auto status = [&] {
    for (const auto& text : labels(WidgetKind::label, "top_panel")) {
      if (text.starts_with("Signing in…")) return text;
    }
    return std::string();
  };
  ASSERT_TRUE(frames_until([&] { return app.automatic_sign_in.retrying; }));
  ASSERT_TRUE(frames_until([&] { return status().starts_with("Signing in… next attempt at "); }));
  // The first pause is a second, which the frames below could outlast on a slow machine: the next
  // attempt is put off for as long as they take.
  app.automatic_sign_in.next_attempt = std::chrono::steady_clock::now() + std::chrono::hours(1);
  frame();
  ASSERT_THAT(status(), ::testing::StartsWith("Signing in… next attempt at "));
  EXPECT_THAT(status(), ::testing::EndsWith(" UTC"));
  // After the Quit button, on the row of the other buttons.
  const auto* quit = gui.record.find("Quit", WidgetKind::button, "top_panel");
  const auto* label = gui.record.find(status(), WidgetKind::label, "top_panel");
  ASSERT_TRUE(quit && label);
  EXPECT_GT(label->rect.x, quit->rect.right());

  // A narrower window shortens it, then leaves it out, rather than let it run under the buttons.
  ImGuiIO& io = ImGui::GetIO();
  const ImVec2 wide = io.DisplaySize;
  std::vector<std::string> shown;
  for (const float width : {1000.0f, 480.0f, 380.0f}) {
    io.DisplaySize.x = width;
    frame();
    shown.push_back(status().substr(0, std::string("Signing in… next").size()));
    const auto* drawn = gui.record.find(status(), WidgetKind::label, "top_panel");
    const auto* info = gui.record.find("ℹ", WidgetKind::button, "top_panel");
    ASSERT_TRUE(info);
    if (drawn) {
      EXPECT_LT(drawn->rect.right(), info->rect.x) << width;
    }
  }
  io.DisplaySize = wide;
  EXPECT_THAT(shown, ElementsAre("Signing in… next", "Signing in…", ""));

  app.preferences.show_what_is_happening = false;
  frame();
  EXPECT_EQ(status(), "");
  EXPECT_THAT(labels(WidgetKind::label, "top_panel"), IsEmpty());
}

// ---------------------------------------------------------------------------------------------
// Requests in flight

TEST_F(ActivityPanels, ADialogShowsAnEllipsisBesideItsButtonWhileItsRequestIsInFlight) {
  struct Case {
    const char* window;
    const char* button;
    std::function<void(const SilentListener&)> open;
  };
  const Case cases[] = {
      {"Signup", "Create Account",
       [&](const SilentListener& silent) {
         app.auth_domain_text = "127.0.0.1";
         app.auth_port_text = std::to_string(silent.port());
         app.show_signup = true;
       }},
      {"Login", "Send Login Code",
       [&](const SilentListener& silent) {
         app.auth_domain_text = "127.0.0.1";
         app.auth_port_text = std::to_string(silent.port());
         app.show_login = true;
       }},
      {"Auth Code", "Login",
       [&](const SilentListener& silent) {
         app.auth_domain_text = "127.0.0.1";
         app.auth_port_text = std::to_string(silent.port());
         app.login_code_text = "42";
         app.show_auth_code = true;
       }},
      {"Add Server", "Add Server",
       [&](const SilentListener& silent) {
         sign_in_locally();
         app.current_user->auth_address = silent.address();
         app.active_servers.emplace();  // nothing to fetch
         app.show_add_server = true;
       }},
      {"Add Room", "Add Room",
       [&](const SilentListener& silent) {
         sign_in_locally();
         auto client =
             run_blocking(driver.executor(), chat::VesperChatClient::connect(silent.address()));
         ASSERT_TRUE(client);
         app.active_servers = std::vector{types::CServer{.chat_client = std::move(*client),
                                                         .server_id = "lobby",
                                                         .domain = "127.0.0.1",
                                                         .port = silent.port()}};
         app.event_pollers.push_back({"lobby",
                                      "127.0.0.1",
                                      silent.port(),
                                      app::PollerHandle(nullptr),
                                      {}});  // none wanted here
         app.selected_server_id = "lobby";
         app.add_room_name = "new";
         app.show_add_room = true;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.window);
    SilentListener silent;
    c.open(silent);
    frame();
    EXPECT_FALSE(shows_label("…", c.window));
    ASSERT_TRUE(click(c.button, c.window, WidgetKind::button));
    ASSERT_TRUE(frames_until([&] { return shows_label("…", c.window); }));
    // The button stays as it was, and another click is another request.
    const auto* button = gui.record.find(c.button, WidgetKind::button, c.window);
    const auto* mark = gui.record.find("…", WidgetKind::label, c.window);
    ASSERT_TRUE(button && mark);
    EXPECT_EQ(button->text, "");
    EXPECT_GT(mark->rect.x, button->rect.right());
    EXPECT_NEAR(mark->rect.centre_y(), button->rect.centre_y(), 1);
    ASSERT_TRUE(click(c.button, c.window, WidgetKind::button));

    // Not while the user has not asked to see it.
    app.preferences.show_what_is_happening = false;
    frame();
    EXPECT_FALSE(shows_label("…", c.window));
    app.preferences.show_what_is_happening = true;

    silent.close();
    EXPECT_TRUE(frames_until([&] { return !shows_label("…", c.window); }));
    app.forget_account();
    app.show_signup = app.show_login = app.show_auth_code = false;
    app.show_add_server = app.show_add_room = false;
  }
}

// ---------------------------------------------------------------------------------------------
// Failures

// Frames spaced `step` apart on the interface's clock until `done` holds or `span` has passed.
template <class Done>
bool later_frames_until(HeadlessGui& gui, app::VesperApp& app, double step, double span,
                        Done done) {
  ImGuiIO& io = ImGui::GetIO();
  const float usual = io.DeltaTime;
  io.DeltaTime = static_cast<float>(step);
  bool held = false;
  for (double passed = 0; passed <= span && !(held = done()); passed += step)
    gui.frame(app);
  io.DeltaTime = usual;
  return held;
}

TEST_F(ActivityPanels, AFailureShowsANoticeThatFadesAfterAFewSeconds) {
  // The server fails the call and keeps the connection, so the leave's failure is the only line:
  // a lost connection would be reopened in the background, and each failed attempt of that
  // would be a newer notice.
  ScriptedChatServer lobby{[](const chat::VesperChatRequest&) -> chat::VesperChatResponse {
    throw std::runtime_error("not scripted");
  }};
  auto connected =
      run_blocking(driver.executor(), chat::VesperChatClient::connect(lobby.address()));
  ASSERT_TRUE(connected) << connected.error();
  frame();
  app.active_servers = std::vector{types::CServer{.chat_client = std::move(*connected),
                                                  .server_id = "lobby",
                                                  .domain = "127.0.0.1",
                                                  .port = lobby.port()}};
  sign_in_locally();
  app.event_pollers.push_back({"lobby", "127.0.0.1", lobby.port(), app::PollerHandle(nullptr), {}});
  app.selected_server_id = "lobby";
  frame();
  ASSERT_TRUE(click("-", "server_panel"));
  const std::string failure = "Leaving the server failed; it stays in the list. Try again.";
  ASSERT_TRUE(frames_until([&] { return shows_label(failure, "activity_notice"); }));
  frame();
  const auto* notice = gui.record.find("activity_notice", WidgetKind::window);
  ASSERT_TRUE(notice);
  // Near the top right corner, below the top bar.
  const auto* top = gui.record.find("top_panel", WidgetKind::window);
  EXPECT_GE(notice->rect.y, top->rect.bottom());
  EXPECT_GT(notice->rect.x, top->rect.centre_x());
  EXPECT_LE(notice->rect.right(), top->rect.right());

  // It stays a few seconds and is gone after its fade, and never asks for frames on its own: its
  // changes come with wakes (below).
  const double shown_at = ImGui::GetTime();
  EXPECT_TRUE(later_frames_until(gui, app, 0.25, 10, [&] {
    EXPECT_FALSE(gui.context.frame_wanted);
    return ImGui::GetTime() - shown_at > ui::gui::notice_held + 0.5;
  }));
  EXPECT_TRUE(shows_label(failure, "activity_notice"));
  EXPECT_TRUE(later_frames_until(gui, app, 0.25, 2, [&] {
    EXPECT_FALSE(gui.context.frame_wanted);
    return !gui.shows("activity_notice", WidgetKind::window);
  }));
  EXPECT_GE(ImGui::GetTime() - shown_at, ui::gui::notice_held + ui::gui::notice_fading);
}

TEST(NoticeLook, WholeForAWhileThenFadingInStepsEachAWake) {
  struct Case {
    double age;
    float opacity;
    double next_change;
  };
  const Case cases[] = {
      {0, 1, 4},        {3.5, 1, 0.5},      {4.0, 0.8f, 0.2}, {4.1, 0.8f, 0.1},
      {4.2, 0.6f, 0.2}, {4.75, 0.2f, 0.05}, {5.0, 0, 0},      {60, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.age);
    const auto look = ui::gui::notice_look(c.age);
    EXPECT_NEAR(look.opacity, c.opacity, 1e-6);
    EXPECT_NEAR(look.next_change, c.next_change, 1e-9);
  }
}

// The window sleeps while the notice is whole: it is woken once, when the fade is to start.
TEST_F(ActivityPanels, ANoticeWakesTheWindowWhenItsFadeIsToStart) {
  frame();
  log::get("vesper_client::app")->error("Error joining server: RPCError");
  frame();
  ASSERT_TRUE(shows_label("Error joining server: RPCError", "activity_notice"));
  driver.wait_for_wake(0ms);  // the line's own wake
  const auto wakes = driver.wakes();
  const auto shown = std::chrono::steady_clock::now();
  // Bounded only so that a missing wake fails the test rather than hang it.
  driver.wait_for_wake(std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::duration<double>(ui::gui::notice_held + 60)));
  EXPECT_EQ(driver.wakes(), wakes + 1);
  EXPECT_GE(std::chrono::steady_clock::now() - shown,
            std::chrono::duration<double>(ui::gui::notice_held - 0.1));
}

TEST_F(ActivityPanels, TheNoticeOpensTheActivityWindowListingTheLatestWarningsAndErrors) {
  frame();
  const auto app_log = log::get("vesper_client::app");
  app_log->info("Got data!");  // not a failure
  app_log->warn("The preferences could not be saved: no");
  log::get("vesper_client::ui::gui")->error("Failed to connect to server: Connection refused");
  ASSERT_TRUE(frames_until([&] {
    return shows_label("Failed to connect to server: Connection refused", "activity_notice");
  }));
  frame();  // a window that fits its content is measured in its first frame, and placed after
  ASSERT_TRUE(click("Failed to connect to server: Connection refused", "activity_notice"));
  frame();
  EXPECT_TRUE(app.activity.show_window);
  EXPECT_FALSE(gui.shows("activity_notice", WidgetKind::window));
  const auto rows = labels(WidgetKind::label, "Activity");
  ASSERT_EQ(rows.size(), 2u);
  const std::regex row(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d (warning|error) .+)");
  for (const auto& text : rows)
    EXPECT_TRUE(std::regex_match(text, row)) << text;
  // Newest first.
  EXPECT_THAT(rows[0],
              ::testing::EndsWith(" error Failed to connect to server: Connection refused"));
  EXPECT_THAT(rows[1], ::testing::EndsWith(" warning The preferences could not be saved: no"));

  // The window is one of the floating windows, closed by its close button.
  const auto* window = gui.record.find("Activity", WidgetKind::window);
  ASSERT_TRUE(window);
  EXPECT_GE(window->rect.width, 500);
  app.activity.show_window = false;
  frame();
  EXPECT_FALSE(gui.shows("Activity", WidgetKind::window));
  ui::gui::open_activity(app);
  frame();
  EXPECT_TRUE(gui.shows("Activity", WidgetKind::window));
}

TEST_F(ActivityPanels, ALongLineIsCutInTheNoticeAndWholeInTheWindow) {
  frame();
  std::string line = "Error sending message: ";
  while (line.size() < 2000)
    line += "é";  // two bytes each, so a cut in the middle of one would show
  log::get("vesper_client::ui::gui")->error("{}", line);
  frame();
  const auto notices = labels(WidgetKind::label, "activity_notice");
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_LT(notices[0].size(), 320u);
  EXPECT_THAT(notices[0], ::testing::EndsWith("éé…"));
  EXPECT_EQ(line.substr(0, notices[0].size() - 3), notices[0].substr(0, notices[0].size() - 3));
  ui::gui::open_activity(app);
  frame();
  EXPECT_THAT(labels(WidgetKind::label, "Activity").at(0), ::testing::EndsWith(" error " + line));
}

TEST_F(ActivityPanels, NothingOfTheLogIsShownOrWakesTheWindowWhileNotAskedFor) {
  app.preferences.show_what_is_happening = false;
  ui::gui::open_activity(app);
  frame();
  const auto wakes = driver.wakes();
  log::get("vesper_client::ui::gui")->error("Error sending message: RPCError");
  EXPECT_EQ(driver.wakes(), wakes);
  frame();
  EXPECT_FALSE(gui.shows("activity_notice", WidgetKind::window));
  EXPECT_FALSE(gui.shows("Activity", WidgetKind::window));

  // Asked for: a line written meanwhile is listed, but it is no news; the next one is, and wakes.
  app.preferences.show_what_is_happening = true;
  frame();
  EXPECT_FALSE(gui.shows("activity_notice", WidgetKind::window));
  EXPECT_EQ(app.activity.rows.size(), 1u);
  log::get("vesper_client::ui::gui")->warn("Error sending message: RPCError again");
  EXPECT_EQ(driver.wakes(), wakes + 1);
  frame();
  EXPECT_TRUE(shows_label("Error sending message: RPCError again", "activity_notice"));
}

// A notice says in plain words what failed and what to do; the Activity window keeps the log's
// own line under the sentence.
TEST_F(ActivityPanels, ANoticeSaysWhatFailedInPlainWordsAndTheWindowKeepsTheLogLine) {
  frame();
  app.login_token_channel.sender.send(tl::unexpected(ErrorCode::InvalidLoginCode));
  const std::string said = "The code was not accepted. Check it, or ask for a new one.";
  ASSERT_TRUE(frames_until([&] { return shows_label(said, "activity_notice"); }));
  EXPECT_EQ(log.count(spdlog::level::err, "Error in login flow: InvalidLoginCode"), 1u);
  ui::gui::open_activity(app);
  frame();
  const auto rows = labels(WidgetKind::label, "Activity");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], said);
  EXPECT_TRUE(std::regex_match(
      rows[1],
      std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d error Error in login flow: InvalidLoginCode)")))
      << rows[1];
  // The sentence stands above its line.
  const auto* sentence = gui.record.find(said, WidgetKind::label, "Activity");
  const auto* line = gui.record.find(rows[1], WidgetKind::label, "Activity");
  ASSERT_TRUE(sentence && line);
  EXPECT_LT(sentence->rect.y, line->rect.y);
}

// A job that cannot reach the sign-in server names it, and says what to check.
TEST_F(ActivityPanels, ASignInServerOutOfReachIsNamedInTheNotice) {
  app.auth_domain_text = "127.0.0.1";
  app.auth_port_text = std::to_string(nowhere_port);
  app.show_login = true;
  frame();
  ASSERT_TRUE(click("Send Login Code", "Login", WidgetKind::button));
  const std::string said =
      "The sign-in server " + nowhere + " cannot be reached. Check its domain and port.";
  ASSERT_TRUE(frames_until([&] { return shows_label(said, "activity_notice"); }));
  EXPECT_EQ(gui_log.count_starting(spdlog::level::err, "Failed to connect to server: "), 1u);
}

// Several lines at once: the one that says what failed is raised, not a bare line written after
// it (the connection's own word on the same failure, say).
TEST_F(ActivityPanels, OfSeveralNewLinesTheNoticeSaysTheOneInPlainWords) {
  frame();
  app.add_room_name = "x";
  app.add_room_channel.sender.send(tl::unexpected(ErrorCode::Error));
  app.step();
  log::get("vesper_client::app")->warn("Connection broken: could not read from the transport");
  frame();
  EXPECT_TRUE(shows_label("The server refused to create the room \"x\". Try another name.",
                          "activity_notice"));
}

// An account without servers lists one empty address, dialled as it is listed: its failure is
// logged and listed in the Activity window, but raises no notice, and the address has no row and
// no mark.
TEST_F(ActivityPanels, TheEmptyAddressOfAnAccountWithoutServersRaisesNothing) {
  frame();
  sign_in_locally({""});
  app.active_servers.reset();
  ASSERT_TRUE(frames_until([&] {
    return log.count(spdlog::level::err, "Error fetching server data: UnableToConnectToServer") > 0;
  }));
  frame();
  EXPECT_FALSE(gui.shows("activity_notice", WidgetKind::window));
  EXPECT_THAT(labels(WidgetKind::selectable, "server_panel"), IsEmpty());
  EXPECT_THAT(labels(WidgetKind::mark, "server_panel"), IsEmpty());
  ui::gui::open_activity(app);
  frame();
  const auto rows = labels(WidgetKind::label, "Activity");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_THAT(rows[1],
              ::testing::EndsWith(" error Error fetching server data: UnableToConnectToServer"));
}

// ---------------------------------------------------------------------------------------------
// Notices and dialogs

bool overlap(const ui::Rect& a, const ui::Rect& b) {
  return a.x < b.right() && b.x < a.right() && a.y < b.bottom() && b.y < a.bottom();
}

// A notice never lies over what an open dialog shows: it moves down out of the way, and the
// dialog's fields and buttons get their clicks; a click on the notice is the notice's.
TEST_F(ActivityPanels, ANoticeKeepsClearOfAnOpenDialogAndItsClicksAreItsOwn) {
  gui.resize(720, 500);  // the window's first size, where a dialog reaches the corner
  sign_in_locally();
  app.show_add_server = true;
  frame();
  frame();
  log::get("vesper_client::app")
      ->error(
          "A failure with a long story to tell, long enough to be wrapped over two or three "
          "lines of the notice");
  frame();
  const auto* notice = gui.record.find("activity_notice", WidgetKind::window);
  const auto* dialog = gui.record.find("Add Server", WidgetKind::window);
  ASSERT_TRUE(notice && dialog);
  const auto* top = gui.record.find("top_panel", WidgetKind::window);
  ASSERT_TRUE(top);
  EXPECT_GE(notice->rect.y, top->rect.bottom());
  // Its usual place, at the top right, would have covered the dialog's title bar and fields.
  const ui::Rect title_bar{dialog->rect.x, dialog->rect.y, dialog->rect.width, ui::frame_height()};
  EXPECT_FALSE(overlap(notice->rect, title_bar));
  std::size_t widgets = 0;
  for (const auto& widget : gui.record.widgets) {
    if (widget.window != "Add Server" || widget.kind == WidgetKind::window) continue;
    ++widgets;
    EXPECT_FALSE(overlap(notice->rect, widget.rect)) << widget.label;
  }
  EXPECT_GE(widgets, 5u);  // the close button, two labels, two fields, the button
  // The field takes a click and the keyboard; the notice stays.
  ASSERT_TRUE(gui.type(app, "Domain: ", "Add Server", "x"));
  EXPECT_EQ(app.add_server_domain, "localhostx");
  EXPECT_FALSE(app.activity.show_window);
  // A click on the notice opens the Activity window, and does nothing in the dialog.
  const auto* shown = gui.record.find("activity_notice", WidgetKind::window);
  ASSERT_TRUE(shown);
  gui.click_at(app, ImVec2(shown->rect.centre_x(), shown->rect.centre_y()));
  frame();
  EXPECT_TRUE(app.activity.show_window);
  EXPECT_TRUE(app.show_add_server);
  EXPECT_EQ(app.add_server_domain, "localhostx");
}

// Where the dialogs leave it no room, the notice waits; its few seconds start when it shows.
TEST_F(ActivityPanels, ANoticeWaitsWhileDialogsLeaveItNoRoom) {
  frame();
  log::get("vesper_client::app")->error("Error joining server: RPCError");
  // Frames in which a dialog's items cover the whole window, half a second apart.
  ImGuiIO& io = ImGui::GetIO();
  const float usual = io.DeltaTime;
  io.DeltaTime = 0.5f;
  for (int drawn = 0; drawn < 16; ++drawn) {
    ImGui::NewFrame();
    ui::begin_layout(gui.context);
    gui.context.floating_items.push_back({0, 0, io.DisplaySize.x, io.DisplaySize.y});
    ui::gui::activity(app, gui.context);
    ImGui::Render();
    EXPECT_FALSE(gui.shows("activity_notice", WidgetKind::window));
  }
  io.DeltaTime = usual;
  static_assert(16 * 0.5 > ui::gui::notice_held + ui::gui::notice_fading, "longer than a notice");
  frame();
  EXPECT_TRUE(shows_label("Error joining server: RPCError", "activity_notice"));
}

}  // namespace
}  // namespace vesper::testing_support
