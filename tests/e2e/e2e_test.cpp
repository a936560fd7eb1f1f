// The real program in a private X display, driven with xdotool as a user would drive it, against
// the local development server: sign up, sign in with the e-mailed code, join the server, create a
// room, send a message and see it come back, then restart signed in and sign out. Screenshots of
// the main steps are left in the build folder.

#include <fcntl.h>
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <thread>

#include "child_process.hpp"
#include "fake_notification_service.hpp"
#include "frame_stream.hpp"
#include "second_account.hpp"
#include "shared/stoken.hpp"
#include "src/shell/store_file.hpp"
#include "tests/support/temp_folder.hpp"
#include "virtual_display.hpp"
#include "window_driver.hpp"

namespace vesper::e2e {
namespace {

using shell::testing::Channel;
using shell::testing::ChildProcess;
using shell::testing::find_program;
using shell::testing::keep_opengl_driver_loaded;
using shell::testing::make_pipe;
using shell::testing::missing_window_tool;
using shell::testing::OutputCollector;
using shell::testing::VirtualDisplay;
using std::chrono::milliseconds;
using std::chrono::seconds;
using ui::WidgetKind;

const std::filesystem::path output_folder = E2E_OUTPUT_FOLDER;
const char* const devserver_program = VESPER_DEVSERVER;
const char* const program_under_test = VESPER_UNDER_TEST;
const char* const fontconfig_leak_suppressions = FONTCONFIG_LEAK_SUPPRESSIONS;
const char* const vesper_call_program = VESPER_CALL;
constexpr int record_descriptor_in_child = 3;

// The first group of the last match of `pattern` in the log, once there is one.
std::optional<std::string> wait_for_match(const OutputCollector& log, const std::regex& pattern,
                                          milliseconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  for (;;) {
    const std::string text = log.text();
    std::optional<std::string> last;
    for (auto match = std::sregex_iterator(text.begin(), text.end(), pattern);
         match != std::sregex_iterator(); ++match) {
      last = (*match)[1];
    }
    if (last || std::chrono::steady_clock::now() >= deadline) return last;
    std::this_thread::sleep_for(milliseconds(10));
  }
}

std::map<std::string, std::string> sanitizer_options() {
  std::map<std::string, std::string> passed;
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
    if (const char* value = std::getenv(name)) passed[name] = value;
  }
  return passed;
}

// The development servers, in memory, on ports they pick themselves.
struct DevServer {
  std::unique_ptr<OutputCollector> log;
  ChildProcess process;  // after the log, so that it ends before the log's reader is joined
  std::string auth_port;
  std::string chat_port;

  // In memory on ports of its own choosing, or, given a data folder, keeping its data there and
  // listening on the given ports (a restart takes the ones of the previous run).
  static DevServer start(const std::optional<std::filesystem::path>& data_folder = std::nullopt,
                         const std::string& auth_port = "0", const std::string& chat_port = "0") {
    const Channel output = make_pipe();
    auto environment = sanitizer_options();
    environment.merge(
        std::map<std::string, std::string>{{"PATH", "/usr/bin:/bin"}, {"NO_COLOR", "1"}});
    auto log = std::make_unique<OutputCollector>(output.read_end);
    std::vector<std::string> arguments{devserver_program, "--auth-port", auth_port, "--chat-port",
                                       chat_port};
    if (data_folder) {
      arguments.insert(arguments.end(), {"--data-dir", data_folder->string()});
    } else {
      arguments.push_back("--in-memory");
    }
    auto process =
        ChildProcess::spawn(arguments, {environment, output.write_end, output.write_end, {}});
    ::close(output.write_end);
    DevServer server{std::move(log), std::move(process), "", ""};
    const auto port = [&](const char* service) {
      return wait_for_match(
                 *server.log,
                 std::regex(std::string(service) + R"( listening on 127\.0\.0\.1:(\d+))"),
                 seconds(20))
          .value_or("");
    };
    server.auth_port = port("VesperAuth");
    server.chat_port = port("VesperChat");
    return server;
  }

  // The newest code the server "e-mailed" to the user (it has no mail service, only its log).
  std::string login_code(const std::string& userid) const {
    return wait_for_match(*log, std::regex("Login code for " + userid + R"(: (\d+)\n)"),
                          seconds(20))
        .value_or("");
  }
};

// Keeps a loopback port bound, without listening, while its server is down: connections to it are
// refused, as to a server that is not running, and no server started meanwhile on port 0 (by a
// test running beside this one) is handed it. The development server binds its ports with
// SO_REUSEADDR, so a restarted one binds beside it.
class PortHold {
 public:
  explicit PortHold(const std::string& port)
      : socket_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    const int reuse = 1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(std::stoi(port)));
    held_ = socket_ >= 0 &&
            ::setsockopt(socket_, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse) == 0 &&
            ::bind(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  }
  ~PortHold() {
    if (socket_ >= 0) ::close(socket_);
  }
  PortHold(const PortHold&) = delete;
  PortHold& operator=(const PortHold&) = delete;

  bool held() const { return held_; }

 private:
  int socket_;
  bool held_ = false;
};

// One run of the program with its output and its frames.
struct Client {
  std::unique_ptr<OutputCollector> output;
  std::unique_ptr<OutputCollector> errors;
  std::unique_ptr<FrameStream> frames;
  std::unique_ptr<WindowDriver> ui;
  std::optional<ChildProcess> process;  // last, so that it ends before the readers are joined

  std::string diagnostics() const {
    return "newest frame:\n" + describe(frames->latest()) + frames->problem() +
           "\nstandard output:\n" + output->text() + "\nstandard error:\n" + errors->text();
  }
};

bool signed_in(const ui::FrameRecord& frame) {
  return frame.find("Logout", WidgetKind::button, "top_panel") != nullptr;
}

bool shows_window(const ui::FrameRecord& frame, std::string_view title) {
  return frame.find(title, WidgetKind::window, title) != nullptr;
}

bool lists(const ui::FrameRecord& frame, std::string_view panel, std::string_view row,
           bool selected = false) {
  const auto* found = frame.find(row, WidgetKind::selectable, panel);
  return found && (!selected || found->selected);
}

class EndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const auto tool = missing_window_tool()) GTEST_SKIP() << *tool << " is not installed";
    display_ = VirtualDisplay::start();
    ASSERT_NE(display_, nullptr) << "Xvfb did not start";
    // A fresh user for every run, in a folder of the test's own, as ctest runs these tests side
    // by side; the folder stays afterwards for a look at what was saved and shown.
    run_folder_ = output_folder / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::remove_all(run_folder_);
    std::filesystem::create_directories(home());
  }

  std::filesystem::path home() const { return run_folder_ / "home"; }
  std::filesystem::path data_home() const { return run_folder_ / "data"; }

  // `extra`: more of the program's environment, such as its session bus.
  Client launch(const std::map<std::string, std::string>& extra = {}) {
    std::map<std::string, std::string> environment = extra;
    environment.merge(sanitizer_options());
    std::string& leak_options = environment["LSAN_OPTIONS"];
    leak_options += (leak_options.empty() ? "" : ":") +
                    std::string("print_suppressions=0:suppressions=") +
                    fontconfig_leak_suppressions;
    environment.merge(std::map<std::string, std::string>{
        {"PATH", "/usr/bin:/bin"},
        {"HOME", home().string()},
        {"XDG_DATA_HOME", data_home().string()},
        {"DISPLAY", display_->name()},
        {"NO_COLOR", "1"},
        {"VESPER_RECORD_FD", std::to_string(record_descriptor_in_child)},
    });
    keep_opengl_driver_loaded(environment);
    const Channel output = make_pipe();
    const Channel errors = make_pipe();
    const Channel records = make_pipe();
    // Room for many frames, so that the program seldom waits for the test to read.
    ::fcntl(records.read_end, F_SETPIPE_SZ, 1 << 20);
    Client client;
    client.output = std::make_unique<OutputCollector>(output.read_end);
    client.errors = std::make_unique<OutputCollector>(errors.read_end);
    client.frames = std::make_unique<FrameStream>(records.read_end);
    client.ui =
        std::make_unique<WindowDriver>(*find_program("xdotool"), display_->name(), *client.frames);
    const shell::testing::SpawnOptions options{environment,
                                               output.write_end,
                                               errors.write_end,
                                               {{records.write_end, record_descriptor_in_child}}};
    client.process.emplace(ChildProcess::spawn({program_under_test}, options));
    for (const int end : {output.write_end, errors.write_end, records.write_end})
      ::close(end);
    return client;
  }

  void screenshot(const std::string& name) {
    const std::string file = (run_folder_ / name).string();
    EXPECT_TRUE(shell::testing::run_program(
        {*find_program("import"), "-window", "root", file},
        {{"PATH", "/usr/bin:/bin"}, {"DISPLAY", display_->name()}}, seconds(30)))
        << "no screenshot at " << file;
  }

  // The part of the screen the window takes, at its top left corner (no window manager moves it).
  void window_screenshot(const std::string& name, int width, int height) {
    const std::string file = (run_folder_ / name).string();
    EXPECT_TRUE(shell::testing::run_program(
        {*find_program("import"), "-window", "root", "-crop",
         std::to_string(width) + "x" + std::to_string(height) + "+0+0", "+repage", file},
        {{"PATH", "/usr/bin:/bin"}, {"DISPLAY", display_->name()}}, seconds(30)))
        << "no screenshot at " << file;
  }

  // The steps' screenshots show one run's road; other runs take the same steps without them.
  void step_screenshot(const std::string& name) {
    if (step_screenshots_) screenshot(name);
  }

  // xclip holding `text` on the X clipboard (from the file `name` of the run's folder) until it is
  // ended, once it serves it: pasted before, nothing would come. Absent if it never does.
  std::optional<ChildProcess> hold_on_clipboard(const std::string& xclip, const std::string& text,
                                                const std::string& name) {
    const std::filesystem::path file = run_folder_ / name;
    std::ofstream(file, std::ios::binary) << text;
    const std::map<std::string, std::string> environment{{"PATH", "/usr/bin:/bin"},
                                                         {"DISPLAY", display_->name()}};
    ChildProcess clipboard =
        ChildProcess::spawn({xclip, "-quiet", "-selection", "clipboard", "-i", file.string()},
                            {environment, -1, -1, {}});
    const auto served = [&] {
      return shell::testing::run_program({xclip, "-o", "-selection", "clipboard"}, environment,
                                         seconds(5)) == text;
    };
    const auto give_up = std::chrono::steady_clock::now() + WindowDriver::patience;
    while (!served() && std::chrono::steady_clock::now() < give_up) {
    }
    if (!served()) return std::nullopt;
    return clipboard;
  }

  // Clicks "Quit" and waits for the program to end.
  std::optional<int> quit(Client& client) {
    EXPECT_TRUE(client.ui->click({"Quit", WidgetKind::button, "top_panel"}));
    const auto code = client.process->wait(seconds(20));
    client.output->finish();
    client.errors->finish();
    return code;
  }

  // Signs up as `name` at the servers and signs in with the e-mailed code.
  void sign_up(Client& client, const DevServer& servers, const std::string& name) {
    WindowDriver& ui = *client.ui;
    // Sign up; the code arrives by "e-mail", that is in the server's log.
    ASSERT_TRUE(ui.click({"Sign Up", WidgetKind::button, "top_panel"})) << client.diagnostics();
    ASSERT_TRUE(ui.fill({"Domain: ", WidgetKind::text_field, "Signup"}, "localhost"))
        << client.diagnostics();
    ASSERT_TRUE(ui.fill({"Port: ", WidgetKind::text_field, "Signup"}, servers.auth_port))
        << client.diagnostics();
    ASSERT_TRUE(ui.fill({"Username: ", WidgetKind::text_field, "Signup"}, name))
        << client.diagnostics();
    ASSERT_TRUE(ui.fill({"Email: ", WidgetKind::text_field, "Signup"}, name + "@example.com"))
        << client.diagnostics();
    step_screenshot("01-signup.png");
    ASSERT_TRUE(ui.click({"Create Account", WidgetKind::button, "Signup"})) << client.diagnostics();
    ASSERT_TRUE(ui.wait_until([](const auto& frame) { return shows_window(frame, "Auth Code"); }))
        << client.diagnostics() << servers.log->text();

    const std::string code = servers.login_code("@" + name + ":localhost");
    ASSERT_FALSE(code.empty()) << servers.log->text();
    ASSERT_TRUE(ui.fill({"Code: ", WidgetKind::text_field, "Auth Code"}, code))
        << client.diagnostics();
    step_screenshot("02-auth-code.png");
    ASSERT_TRUE(ui.click({"Login", WidgetKind::button, "Auth Code"})) << client.diagnostics();
    ASSERT_TRUE(ui.wait_until([](const auto& frame) {
      return signed_in(frame) && !shows_window(frame, "Signup") &&
             !shows_window(frame, "Auth Code") && !frame.find("Sign Up");
    })) << client.diagnostics();
    step_screenshot("03-signed-in.png");
  }

  // Joins the chat server and selects it.
  void join_server(Client& client, const DevServer& servers) {
    WindowDriver& ui = *client.ui;
    ASSERT_TRUE(ui.click({"+", WidgetKind::button, "server_panel"})) << client.diagnostics();
    ASSERT_TRUE(ui.fill({"Domain: ", WidgetKind::text_field, "Add Server"}, "localhost"))
        << client.diagnostics();
    ASSERT_TRUE(ui.fill({"Port: ", WidgetKind::text_field, "Add Server"}, servers.chat_port))
        << client.diagnostics();
    step_screenshot("04-add-server.png");
    ASSERT_TRUE(ui.click({"Add Server", WidgetKind::button, "Add Server"})) << client.diagnostics();
    ASSERT_TRUE(ui.wait_until([](const auto& frame) {
      return lists(frame, "server_panel", "lobby") && !shows_window(frame, "Add Server");
    })) << client.diagnostics();
    ASSERT_TRUE(ui.click({"lobby", WidgetKind::selectable, "server_panel"}))
        << client.diagnostics();
    // The first member of a server administers it, so the room list offers "+".
    ASSERT_TRUE(ui.wait_until([](const auto& frame) {
      return lists(frame, "server_panel", "lobby", true) &&
             frame.find("+", WidgetKind::button, "room_panel");
    })) << client.diagnostics();
  }

  // Creates a room on the selected server and selects it.
  void create_room(Client& client, const std::string& name) {
    WindowDriver& ui = *client.ui;
    ASSERT_TRUE(ui.click({"+", WidgetKind::button, "room_panel"})) << client.diagnostics();
    ASSERT_TRUE(ui.fill({"Name: ", WidgetKind::text_field, "Add Room"}, name))
        << client.diagnostics();
    step_screenshot("05-add-room.png");
    ASSERT_TRUE(ui.click({"Add Room", WidgetKind::button, "Add Room"})) << client.diagnostics();
    ASSERT_TRUE(ui.wait_until([&](const auto& frame) {
      return lists(frame, "room_panel", name) && !shows_window(frame, "Add Room");
    })) << client.diagnostics();
    ASSERT_TRUE(ui.click({name, WidgetKind::selectable, "room_panel"})) << client.diagnostics();
    ASSERT_TRUE(ui.wait_until([&](const auto& frame) {
      return lists(frame, "room_panel", name, true);
    })) << client.diagnostics();
  }

  // Signs up as `name`, joins the chat server and creates and selects the room `room`: where most
  // tests start.
  void sign_up_in_a_new_room(Client& client, const DevServer& servers, const std::string& name,
                             const std::string& room) {
    sign_up(client, servers, name);
    if (HasFatalFailure()) return;
    join_server(client, servers);
    if (HasFatalFailure()) return;
    create_room(client, room);
  }

  // Sends a message; it shows once the server's poller brings it back.
  void send_and_see(Client& client, const std::string& author, const std::string& text) {
    WindowDriver& ui = *client.ui;
    const WidgetName composer{"Send a message...", WidgetKind::text_field, "message_panel"};
    ASSERT_TRUE(ui.fill(composer, text)) << client.diagnostics();
    ASSERT_TRUE(ui.click({"✉", WidgetKind::button, "message_panel"})) << client.diagnostics();
    const std::regex sent_line(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2} - )" + author + ": " + text);
    ASSERT_TRUE(ui.wait_until([&](const auto& frame) {
      for (const auto& line : frame.labels(WidgetKind::label, "message_panel")) {
        if (std::regex_match(line, sent_line)) return true;
      }
      return false;
    })) << client.diagnostics();
    EXPECT_EQ(ui.field_text(composer), "");
  }

  std::unique_ptr<VirtualDisplay> display_;
  bool step_screenshots_ = true;
  std::filesystem::path run_folder_;
};

TEST_F(EndToEnd, SignUpJoinTheServerTalkThenSignInAgainAfterARestartAndSignOut) {
  DevServer servers = DevServer::start();
  ASSERT_FALSE(servers.auth_port.empty() || servers.chat_port.empty()) << servers.log->text();

  {
    Client client = launch();
    WindowDriver& ui = *client.ui;
    ASSERT_TRUE(ui.find_window()) << client.diagnostics();

    sign_up(client, servers, "bob");
    join_server(client, servers);
    create_room(client, "general");
    send_and_see(client, "@bob", "hello");
    screenshot("06-message.png");

    EXPECT_EQ(quit(client), 0) << client.diagnostics();
    EXPECT_EQ(client.errors->text(), "");
  }

  {
    // The saved login signs in by itself and brings back the joined server.
    Client client = launch();
    WindowDriver& ui = *client.ui;
    ASSERT_TRUE(ui.find_window()) << client.diagnostics();
    ASSERT_TRUE(ui.wait_until([](const auto& frame) {
      return signed_in(frame) && lists(frame, "server_panel", "lobby");
    })) << client.diagnostics();
    screenshot("07-signed-in-again.png");

    ASSERT_TRUE(ui.click({"Logout", WidgetKind::button, "top_panel"})) << client.diagnostics();
    ASSERT_TRUE(ui.wait_until([](const auto& frame) {
      return frame.find("Sign Up", WidgetKind::button, "top_panel") &&
             frame.labels(WidgetKind::selectable, "server_panel").empty();
    })) << client.diagnostics();
    screenshot("08-signed-out.png");

    EXPECT_EQ(quit(client), 0) << client.diagnostics();
    EXPECT_EQ(client.errors->text(), "");
  }

  // Signed out for good: the next start would begin signed out.
  const auto store = shell::read_store_file(data_home() / "Vesper" / "app.store");
  ASSERT_TRUE(store) << store.error().message;
  EXPECT_EQ(store->get("app"), "(saved_username:None,saved_token:None,saved_auth_address:None)");

  // Asked to stop, the servers end cleanly (in sanitizer builds: with nothing to report).
  servers.process.terminate();
  EXPECT_EQ(servers.process.wait(seconds(20)), 0) << servers.log->text();
}

// The development server is killed and started again on the same ports with the same data while
// the client runs: the client reaches it again by itself, and sending, creating a room and
// receiving work as before.
TEST_F(EndToEnd, TheClientCarriesOnAfterTheServerIsKilledAndRestarted) {
  const auto data_folder = run_folder_ / "devserver-data";
  std::filesystem::remove_all(data_folder);
  std::optional<DevServer> servers = DevServer::start(data_folder);
  ASSERT_FALSE(servers->auth_port.empty() || servers->chat_port.empty()) << servers->log->text();
  const std::string auth_port = servers->auth_port;
  const std::string chat_port = servers->chat_port;

  Client client = launch();
  WindowDriver& ui = *client.ui;
  ASSERT_TRUE(ui.find_window()) << client.diagnostics();
  sign_up(client, *servers, "carol");
  join_server(client, *servers);
  create_room(client, "general");
  send_and_see(client, "@carol", "before the restart");

  servers->process.kill();
  servers->process.wait(seconds(20));
  servers.reset();
  {
    const PortHold auth_held(auth_port);
    const PortHold chat_held(chat_port);
    ASSERT_TRUE(auth_held.held() && chat_held.held()) << "the server's ports were taken";
    ASSERT_TRUE(client.output->wait_for("lost the server", seconds(20))) << client.diagnostics();
    servers.emplace(DevServer::start(data_folder, auth_port, chat_port));
  }
  ASSERT_EQ(servers->chat_port, chat_port) << servers->log->text();
  ASSERT_TRUE(client.output->wait_for("Reopened the connection to", seconds(40)))
      << client.diagnostics();
  screenshot("09-server-restarted.png");

  send_and_see(client, "@carol", "after the restart");
  create_room(client, "second");
  send_and_see(client, "@carol", "in the new room");
  screenshot("10-after-restart.png");

  EXPECT_EQ(quit(client), 0) << client.diagnostics();
  EXPECT_EQ(client.errors->text(), "");
  servers->process.terminate();
  EXPECT_EQ(servers->process.wait(seconds(20)), 0) << servers->log->text();
}

// Text in many scripts, with emoji of one character, a flag of two and a thumb with a skin tone,
// typed and then pasted through the X clipboard: both reach the server byte for byte, come back
// through the poller as they were sent, and show without a single replacement box.
TEST_F(EndToEnd, TextInEveryScriptTypedAndPastedReachesTheServerAndComesBackWhole) {
  const std::string world_text =
      "\U0001F600 \u65E5\u672C\u8A9E \uD55C\uAD6D\uC5B4 \u0645\u0631\u062D\u0628\u0627 "
      "\u05E9\u05DC\u05D5\u05DD \u0395\u03BB\u03BB\u03B7\u03BD\u03B9\u03BA\u03AC \u00F1 "
      "\U0001F1EB\U0001F1F7 \U0001F44D\U0001F3FD";
  const auto xclip = find_program("xclip");
  if (!xclip) GTEST_SKIP() << "xclip is not installed";
  DevServer servers = DevServer::start();
  ASSERT_FALSE(servers.auth_port.empty() || servers.chat_port.empty()) << servers.log->text();

  Client client = launch();
  WindowDriver& ui = *client.ui;
  ASSERT_TRUE(ui.find_window()) << client.diagnostics();
  step_screenshots_ = false;
  sign_up_in_a_new_room(client, servers, "ana", "world");
  if (HasFatalFailure()) return;

  const WidgetName composer{"Send a message...", WidgetKind::text_field, "message_panel"};
  const WidgetName send{"\u2709", WidgetKind::button, "message_panel"};
  const std::string line_end = " - @ana: " + world_text;
  const auto lines_showing_it = [&](const ui::FrameRecord& frame) {
    return std::count_if(frame.widgets.begin(), frame.widgets.end(), [&](const auto& widget) {
      return widget.kind == WidgetKind::label && widget.window == "message_panel" &&
             widget.label.ends_with(line_end);
    });
  };

  // Typed.
  ASSERT_TRUE(ui.fill(composer, world_text)) << client.diagnostics();
  screenshot("world-typed.png");
  ASSERT_TRUE(ui.click(send)) << client.diagnostics();
  ASSERT_TRUE(ui.wait_until([&](const auto& frame) { return lines_showing_it(frame) == 1; }))
      << client.diagnostics();

  // Pasted: xclip owns the clipboard until the test ends.
  std::optional<ChildProcess> clipboard = hold_on_clipboard(*xclip, world_text, "world-text.txt");
  ASSERT_TRUE(clipboard);
  ASSERT_TRUE(ui.click(composer)) << client.diagnostics();
  ASSERT_TRUE(ui.press("ctrl+v"));
  ASSERT_TRUE(ui.wait_until([&](const auto& frame) {
    const auto* field = frame.find(composer.label, composer.kind, composer.window);
    return field && field->text == world_text;
  })) << client.diagnostics();
  ASSERT_TRUE(ui.click(send)) << client.diagnostics();
  ASSERT_TRUE(ui.wait_until([&](const auto& frame) { return lines_showing_it(frame) == 2; }))
      << client.diagnostics();
  screenshot("world-sent.png");
  EXPECT_EQ(client.frames->replacement_glyphs_seen(), 0);
  clipboard->terminate();
  clipboard->wait(seconds(5));
  EXPECT_EQ(quit(client), 0) << client.diagnostics();

  // What the server holds, asked with the command-line tool and the token the client saved.
  const auto store = shell::read_store_file(data_home() / "Vesper" / "app.store");
  ASSERT_TRUE(store) << store.error().message;
  std::smatch token;
  const std::string app = store->get("app").value_or("");
  ASSERT_TRUE(std::regex_search(app, token, std::regex(R"re(saved_token:Some\("([^"]+)"\))re")))
      << app;
  const std::string server_token = stoken(token[1].str(), "lobby", "localhost",
                                          static_cast<std::uint16_t>(std::stoi(servers.chat_port)));
  const auto answer = shell::testing::run_program(
      {vesper_call_program, "localhost:" + servers.chat_port, "VesperChat.get_messages_since",
       R"({"stoken":")" + server_token + R"(","userid":"@ana:localhost","id":0})"},
      {{"PATH", "/usr/bin:/bin"}}, seconds(20));
  ASSERT_TRUE(answer) << servers.log->text();
  const std::string quoted = "\"" + world_text + "\"";
  std::size_t found = 0;
  for (auto at = answer->find(quoted); at != std::string::npos; at = answer->find(quoted, at + 1))
    ++found;
  EXPECT_EQ(found, 2u) << *answer;

  servers.process.terminate();
  EXPECT_EQ(servers.process.wait(seconds(20)), 0) << servers.log->text();
}

// Each script typed and then pasted into the composer, sent and shown in the list: shaped (Indic
// conjuncts, Arabic joined), emoji sequences as one picture each, right-to-left text in display
// order while it is edited, and long paragraphs without blanks (Chinese, Japanese, Thai) wrapped
// within the view. The screenshots of each step are left for a look.
TEST_F(EndToEnd, EveryScriptTypedAndPastedIsShownShapedAndWrapped) {
  const auto xclip = find_program("xclip");
  if (!xclip) GTEST_SKIP() << "xclip is not installed";
  struct Case {
    const char* name;
    std::string text;
    bool long_paragraph;  // without blanks, longer than the list is wide: it wraps there
  };
  const Case cases[] = {
      {"devanagari", "नमस्ते दुनिया, क्षत्रिय हिन्दी", false},
      {"emoji", "🇯🇵 🇫🇷 👍🏽 👨‍👩‍👧 ❤️ 1️⃣", false},
      {"arabic", "مرحبا بكم في الغرفة 42", false},
      {"hebrew-latin", "שלום world, מה נשמע? 123", false},
      {"chinese", "中文句子，今天天气很好。我们明天见，一起去公园散步，然后吃晚饭。", true},
      {"japanese", "日本語の文章です。今日は「いい」天気ですね。明日も晴れるでしょう。", true},
      {"thai", "สวัสดีครับภาษาไทยง่ายมากเราไปเที่ยวทะเลกันไหมวันนี้อากาศดีมาก", true},
  };
  DevServer servers = DevServer::start();
  ASSERT_FALSE(servers.auth_port.empty() || servers.chat_port.empty()) << servers.log->text();
  Client client = launch();
  WindowDriver& ui = *client.ui;
  ASSERT_TRUE(ui.find_window()) << client.diagnostics();
  step_screenshots_ = false;
  sign_up_in_a_new_room(client, servers, "sam", "scripts");
  if (HasFatalFailure()) return;

  const WidgetName composer{"Send a message...", WidgetKind::text_field, "message_panel"};
  const WidgetName send{"\u2709", WidgetKind::button, "message_panel"};
  // The lines of the list that show `text`, as the record holds them.
  const auto shown = [&](const ui::FrameRecord& frame, const std::string& text) {
    std::vector<ui::WidgetRecord> found;
    for (const auto& widget : frame.widgets) {
      if (widget.kind == WidgetKind::label && widget.window == "message_panel" &&
          widget.label.ends_with(" - @sam: " + text)) {
        found.push_back(widget);
      }
    }
    return found;
  };
  // The height of a message of one line.
  send_and_see(client, "@sam", "ok");
  if (HasFatalFailure()) return;
  const auto ok = shown(client.frames->latest(), "ok");
  ASSERT_EQ(ok.size(), 1u);
  const float one_line = ok[0].rect.height;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A room for each, so that its lines stay in view.
    create_room(client, c.name);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(ui.fill(composer, c.text)) << client.diagnostics();
    screenshot(std::string("typed-") + c.name + ".png");
    ASSERT_TRUE(ui.click(send)) << client.diagnostics();
    ASSERT_TRUE(ui.wait_until([&](const auto& frame) { return shown(frame, c.text).size() == 1; }))
        << client.diagnostics();

    std::optional<ChildProcess> clipboard =
        hold_on_clipboard(*xclip, c.text, std::string(c.name) + ".txt");
    ASSERT_TRUE(clipboard);
    ASSERT_TRUE(ui.click(composer)) << client.diagnostics();
    ASSERT_TRUE(ui.press("ctrl+v"));
    ASSERT_TRUE(ui.wait_until([&](const auto& frame) {
      const auto* field = frame.find(composer.label, composer.kind, composer.window);
      return field && field->text == c.text;
    })) << client.diagnostics();
    screenshot(std::string("pasted-") + c.name + ".png");
    ASSERT_TRUE(ui.click(send)) << client.diagnostics();
    ASSERT_TRUE(ui.wait_until([&](const auto& frame) { return shown(frame, c.text).size() == 2; }))
        << client.diagnostics();
    clipboard->terminate();
    clipboard->wait(seconds(5));

    const ui::FrameRecord frame = client.frames->latest();
    const auto* panel = frame.find("message_panel", WidgetKind::window);
    ASSERT_TRUE(panel);
    for (const auto& line : shown(frame, c.text)) {
      EXPECT_LE(line.rect.right(), panel->rect.right());
      if (c.long_paragraph) {
        EXPECT_GE(line.rect.height, 2 * one_line);
      }
    }
  }
  screenshot("every-script.png");
  EXPECT_EQ(client.frames->replacement_glyphs_seen(), 0);
  EXPECT_EQ(quit(client), 0) << client.diagnostics();
  servers.process.terminate();
  EXPECT_EQ(servers.process.wait(seconds(20)), 0) << servers.log->text();
}

// The caret through a line of Latin and Hebrew, moved a cluster at a time with the arrow keys in
// the text's logical order: it stands where the next character typed appears, so it runs right
// over the Latin words, jumps to the Hebrew word's right end and runs left through it. A screenshot
// is left at each place. Backspace then takes a flag whole.
TEST_F(EndToEnd, TheComposersCaretInAMixedHebrewAndLatinLine) {
  DevServer servers = DevServer::start();
  ASSERT_FALSE(servers.auth_port.empty() || servers.chat_port.empty()) << servers.log->text();
  Client client = launch();
  WindowDriver& ui = *client.ui;
  ASSERT_TRUE(ui.find_window()) << client.diagnostics();
  step_screenshots_ = false;
  sign_up_in_a_new_room(client, servers, "ida", "caret");
  if (HasFatalFailure()) return;

  const WidgetName composer{"Send a message...", WidgetKind::text_field, "message_panel"};
  const std::string text = "abc \u05E9\u05DC\u05D5\u05DD def";
  ASSERT_TRUE(ui.fill(composer, text)) << client.diagnostics();
  const auto caret_x = [](const ui::FrameRecord& frame) -> std::optional<float> {
    const auto* mark = frame.find("caret", WidgetKind::mark, "message_panel");
    if (!mark) return std::nullopt;
    return mark->rect.x;
  };
  std::optional<float> at_the_end;
  ASSERT_TRUE(ui.wait_until([&](const auto& frame) {
    at_the_end = caret_x(frame);
    return at_the_end.has_value();
  }));
  // Where the caret stands after each press, a character further from the start: every press
  // moves it, so the frames show the new place once it differs from the last.
  std::vector<float> caret;
  ASSERT_TRUE(ui.press("Home"));
  for (int at = 0; at <= 12; ++at) {
    if (at > 0) {
      ASSERT_TRUE(ui.press("Right"));
    }
    const float before = caret.empty() ? *at_the_end : caret.back();
    std::optional<float> x;
    ASSERT_TRUE(ui.wait_until([&](const auto& frame) {
      x = caret_x(frame);
      return x && *x != before;
    })) << client.diagnostics();
    caret.push_back(*x);
    screenshot(fmt::format("caret-{:02}.png", at));
  }
  for (int at = 1; at <= 4; ++at) {
    EXPECT_LT(caret[at - 1], caret[at]) << "over \"abc \" at " << at;
  }
  EXPECT_GT(caret[5], caret[4]) << "after the first Hebrew letter, at its left, right of the rest";
  for (int at = 6; at <= 8; ++at) {
    EXPECT_LT(caret[at], caret[at - 1]) << "through the Hebrew word at " << at;
  }
  EXPECT_EQ(caret[8], caret[4]) << "after the Hebrew word, at its left end";
  EXPECT_GT(caret[9], caret[5]) << "after the blank that follows it, right of the word";
  for (int at = 10; at <= 12; ++at) {
    EXPECT_LT(caret[at - 1], caret[at]) << "over \"def\" at " << at;
  }

  // A paragraph of Hebrew reads from the right, its caret at its left end.
  ASSERT_TRUE(ui.fill(composer, "\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD"))
      << client.diagnostics();
  screenshot("right-to-left-paragraph.png");
  ASSERT_TRUE(ui.fill(composer, "a\U0001F1EF\U0001F1F5")) << client.diagnostics();
  ASSERT_TRUE(ui.press("BackSpace"));
  EXPECT_TRUE(ui.wait_until([&](const auto& frame) {
    const auto* field = frame.find(composer.label, composer.kind, composer.window);
    return field && field->text == "a";
  })) << client.diagnostics();

  EXPECT_EQ(quit(client), 0) << client.diagnostics();
  EXPECT_EQ(client.errors->text(), "");
  servers.process.terminate();
  EXPECT_EQ(servers.process.wait(seconds(20)), 0) << servers.log->text();
}

// Preferences chosen in their window are kept across a restart. With "Enter sends, Shift+Enter
// breaks the line" chosen, Enter sends; after a send, by Enter or by the button, the composer keeps
// the keyboard.
TEST_F(EndToEnd, PreferencesAreKeptAcrossARestartAndEnterSends) {
  DevServer servers = DevServer::start();
  ASSERT_FALSE(servers.auth_port.empty() || servers.chat_port.empty()) << servers.log->text();
  const WidgetName gear{"\u2699", WidgetKind::button, "top_panel"};
  const WidgetName send_with_enter{"Enter sends, Shift+Enter breaks the line",
                                   WidgetKind::radio_button, "Preferences"};
  const auto checked = [&](const ui::FrameRecord& frame) {
    const auto* box = frame.find(send_with_enter.label, send_with_enter.kind, "Preferences");
    return box && box->selected;
  };
  const WidgetName composer{"Send a message...", WidgetKind::text_field, "message_panel"};
  const auto composer_holds = [&](const std::string& text) {
    return [&, text](const ui::FrameRecord& frame) {
      const auto* field = frame.find(composer.label, composer.kind, composer.window);
      return field && field->text == text;
    };
  };
  const auto shows_line = [](const std::string& text) {
    const std::regex line(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2} - @dora: )" + text);
    return [line](const ui::FrameRecord& frame) {
      const auto lines = frame.labels(WidgetKind::label, "message_panel");
      return std::any_of(lines.begin(), lines.end(),
                         [&](const std::string& shown) { return std::regex_match(shown, line); });
    };
  };

  {
    Client client = launch();
    WindowDriver& ui = *client.ui;
    ASSERT_TRUE(ui.find_window()) << client.diagnostics();
    step_screenshots_ = false;
    sign_up_in_a_new_room(client, servers, "dora", "keys");
    if (HasFatalFailure()) return;

    ASSERT_TRUE(ui.click(gear)) << client.diagnostics();
    ASSERT_TRUE(ui.wait_for(send_with_enter)) << client.diagnostics();
    EXPECT_FALSE(checked(client.frames->latest()));
    ASSERT_TRUE(ui.click(send_with_enter)) << client.diagnostics();
    ASSERT_TRUE(ui.wait_until(checked)) << client.diagnostics();
    screenshot("preferences.png");
    ASSERT_TRUE(ui.click({"×", WidgetKind::button, "Preferences"})) << client.diagnostics();
    ASSERT_TRUE(ui.wait_until([](const auto& frame) {
      return !shows_window(frame, "Preferences");
    })) << client.diagnostics();

    ASSERT_TRUE(ui.fill(composer, "sent with enter")) << client.diagnostics();
    ASSERT_TRUE(ui.press("Return"));
    ASSERT_TRUE(ui.wait_until(shows_line("sent with enter"))) << client.diagnostics();
    EXPECT_EQ(ui.field_text(composer), "");
    // Still in the composer: the next message is typed and sent without a click.
    ASSERT_TRUE(ui.press("o"));
    ASSERT_TRUE(ui.press("k"));
    ASSERT_TRUE(ui.wait_until(composer_holds("ok"))) << client.diagnostics();
    ASSERT_TRUE(ui.press("shift+Return"));
    ASSERT_TRUE(ui.press("k"));
    ASSERT_TRUE(ui.wait_until(composer_holds("ok\nk"))) << client.diagnostics();
    ASSERT_TRUE(ui.press("Return"));
    ASSERT_TRUE(ui.wait_until(shows_line("ok\nk"))) << client.diagnostics();
    // And after the send button.
    send_and_see(client, "@dora", "clicked");
    ASSERT_TRUE(ui.press("z"));
    ASSERT_TRUE(ui.wait_until(composer_holds("z"))) << client.diagnostics();

    EXPECT_EQ(quit(client), 0) << client.diagnostics();
    EXPECT_EQ(client.errors->text(), "");
  }

  const auto store = shell::read_store_file(data_home() / "Vesper" / "app.store");
  ASSERT_TRUE(store) << store.error().message;
  EXPECT_THAT(store->get("preferences").value_or(""),
              ::testing::HasSubstr("\nsend_with_enter=true\n"));
  EXPECT_THAT(store->get("app").value_or(""), ::testing::Not(::testing::HasSubstr("send_with")));

  {
    // Signed in again by itself, with the preference as it was left.
    Client client = launch();
    WindowDriver& ui = *client.ui;
    ASSERT_TRUE(ui.find_window()) << client.diagnostics();
    ASSERT_TRUE(ui.wait_until([](const auto& frame) { return signed_in(frame); }))
        << client.diagnostics();
    ASSERT_TRUE(ui.click(gear)) << client.diagnostics();
    ASSERT_TRUE(ui.wait_until(checked)) << client.diagnostics();
    EXPECT_EQ(quit(client), 0) << client.diagnostics();
    EXPECT_EQ(client.errors->text(), "");
  }

  servers.process.terminate();
  EXPECT_EQ(servers.process.wait(seconds(20)), 0) << servers.log->text();
}

// While the window is elsewhere, a second account posts from vesper-call: the other room and the
// server get unread marks, the desktop's notification service (a fake one on a bus of the test's
// own) is told, and what arrives below the shown room's view brings the "↓ N new" button.
TEST_F(EndToEnd, MessagesFromSomeoneElseAreMarkedNotifiedAndJumpedTo) {
  const auto daemon = shell::bus_test::find_on_path("dbus-daemon");
  if (!daemon) GTEST_SKIP() << "dbus-daemon is not installed";
  // Under the temporary folder: a socket's path must be short.
  const testing_support::TempFolder bus_folder;
  shell::bus_test::PrivateBus bus(*daemon, bus_folder.path());
  shell::bus_test::FakeNotificationService notifications(bus.address(), {"body"},
                                                         shell::bus_test::Answer::normally);
  DevServer servers = DevServer::start();
  ASSERT_FALSE(servers.auth_port.empty() || servers.chat_port.empty()) << servers.log->text();

  Client client = launch({{"DBUS_SESSION_BUS_ADDRESS", bus.address()}});
  WindowDriver& ui = *client.ui;
  ASSERT_TRUE(ui.find_window()) << client.diagnostics();
  step_screenshots_ = false;
  sign_up_in_a_new_room(client, servers, "erin", "news");
  if (HasFatalFailure()) return;
  create_room(client, "general");  // the room shown
  if (HasFatalFailure()) return;

  std::string why;
  const auto dan = SecondAccount::join(
      vesper_call_program, "dan", servers.auth_port, servers.chat_port,
      [&](const std::string& userid) { return servers.login_code(userid); }, why);
  ASSERT_TRUE(dan) << why << "\n" << servers.log->text();

  ASSERT_TRUE(shell::testing::take_focus_away(display_->name()));
  ASSERT_TRUE(dan->post("news", "lunch at noon?", why)) << why;
  const auto mark_is = [](const ui::FrameRecord& frame, std::string_view panel,
                          std::string_view row, std::string_view mark) {
    const auto* found = frame.find(row, WidgetKind::selectable, panel);
    return found && found->text == mark;
  };
  ASSERT_TRUE(ui.wait_until([&](const auto& frame) {
    return mark_is(frame, "room_panel", "news", "1") &&
           mark_is(frame, "server_panel", "lobby", "1");
  })) << client.diagnostics();
  const auto posted = notifications.wait_for_posts(1);
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].summary, "news — lobby");
  EXPECT_EQ(posted[0].body, "@dan: lunch at noon?");
  screenshot("unread-mark.png");

  // A message taller than the view arrives in the room shown, and one more after it.
  std::string tall;
  for (int line = 1; line <= 60; ++line)
    tall += "line " + std::to_string(line) + (line < 60 ? "\n" : "");
  ASSERT_TRUE(dan->post("general", tall, why)) << why;
  ASSERT_TRUE(dan->post("general", "the last word", why)) << why;
  const auto jump_label = [](const ui::FrameRecord& frame) -> std::string {
    for (const auto& widget : frame.widgets) {
      if (widget.kind == WidgetKind::button && widget.label.starts_with("↓ ")) return widget.label;
    }
    return "";
  };
  const auto shows_last_word = [](const ui::FrameRecord& frame) {
    for (const auto& line : frame.labels(WidgetKind::label, "message_panel")) {
      if (line.ends_with(" - @dan: the last word")) return true;
    }
    return false;
  };
  // The tall message starts in view: only the one after it lies below.
  ASSERT_TRUE(ui.wait_until([&](const auto& frame) { return jump_label(frame) == "↓ 1 new"; }))
      << client.diagnostics();
  EXPECT_FALSE(shows_last_word(client.frames->latest()));
  EXPECT_TRUE(mark_is(client.frames->latest(), "room_panel", "general", ""));  // shown: read
  screenshot("new-messages-button.png");

  ASSERT_TRUE(ui.click({"↓ 1 new", WidgetKind::button, "message_panel"})) << client.diagnostics();
  ASSERT_TRUE(ui.wait_until([&](const auto& frame) {
    return shows_last_word(frame) && jump_label(frame).empty();
  })) << client.diagnostics();
  screenshot("jumped-to-the-end.png");

  ASSERT_TRUE(ui.click({"news", WidgetKind::selectable, "room_panel"})) << client.diagnostics();
  ASSERT_TRUE(ui.wait_until([&](const auto& frame) {
    return mark_is(frame, "room_panel", "news", "") && mark_is(frame, "server_panel", "lobby", "");
  })) << client.diagnostics();

  EXPECT_EQ(quit(client), 0) << client.diagnostics();
  EXPECT_EQ(client.errors->text(), "");
  servers.process.terminate();
  EXPECT_EQ(servers.process.wait(seconds(20)), 0) << servers.log->text();
}

// "Copy text" on a message puts the text on the X clipboard as it was sent: right-to-left text in
// its logical order, not in the order it is drawn.
TEST_F(EndToEnd, CopyTextPutsAMessageOnTheXClipboardAsItWasSent) {
  const auto xclip = find_program("xclip");
  if (!xclip) GTEST_SKIP() << "xclip is not installed";
  DevServer servers = DevServer::start();
  ASSERT_FALSE(servers.auth_port.empty() || servers.chat_port.empty()) << servers.log->text();
  Client client = launch();
  WindowDriver& ui = *client.ui;
  ASSERT_TRUE(ui.find_window()) << client.diagnostics();
  step_screenshots_ = false;
  sign_up_in_a_new_room(client, servers, "dan", "copy");
  if (HasFatalFailure()) return;
  const std::string text = "\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD, copied 123";
  send_and_see(client, "@dan", text);
  if (HasFatalFailure()) return;

  std::string line;
  ASSERT_TRUE(ui.wait_until([&](const auto& frame) {
    for (const auto& shown : frame.labels(WidgetKind::label, "message_panel")) {
      if (shown.ends_with(" - @dan: " + text)) line = shown;
    }
    return !line.empty();
  }));
  ASSERT_TRUE(ui.right_click({line, WidgetKind::label, "message_panel"})) << client.diagnostics();
  ASSERT_TRUE(ui.wait_for({"Copy text", WidgetKind::selectable, "message_menu"}))
      << client.diagnostics();
  screenshot("copy-menu.png");
  ASSERT_TRUE(ui.click({"Copy text", WidgetKind::selectable, "message_menu"}))
      << client.diagnostics();
  const std::map<std::string, std::string> xclip_environment{{"PATH", "/usr/bin:/bin"},
                                                             {"DISPLAY", display_->name()}};
  std::optional<std::string> copied;
  const auto give_up = std::chrono::steady_clock::now() + WindowDriver::patience;
  while (copied != text && std::chrono::steady_clock::now() < give_up) {
    copied = shell::testing::run_program({*xclip, "-o", "-selection", "clipboard"},
                                         xclip_environment, seconds(5));
  }
  EXPECT_EQ(copied, text);
  EXPECT_TRUE(ui.wait_until([](const auto& frame) {
    return !frame.find("message_menu", WidgetKind::window);
  })) << client.diagnostics();

  // A room name too long for its panel ends in "…", and shows whole under the pointer, which
  // stays on the row it selected.
  const std::string long_name = "a-room-whose-name-runs-on-past-the-edge-of-its-panel";
  create_room(client, long_name);
  if (HasFatalFailure()) return;
  EXPECT_TRUE(ui.wait_until([&](const auto& frame) {
    const auto* row = frame.find(long_name, WidgetKind::selectable, "room_panel");
    return row && row->text == long_name;
  })) << client.diagnostics();
  screenshot("long-room-name.png");

  EXPECT_EQ(quit(client), 0) << client.diagnostics();
  EXPECT_EQ(client.errors->text(), "");
  servers.process.terminate();
  EXPECT_EQ(servers.process.wait(seconds(20)), 0) << servers.log->text();
}

// With "Local time" chosen, the room's lines read in the program's zone (Tokyo here) under a
// separator for the day, and a second message of the same author shows only its time.
TEST_F(EndToEnd, LocalTimeHeadsTheDayAndNamesAnAuthorOncePerRun) {
  DevServer servers = DevServer::start();
  ASSERT_FALSE(servers.auth_port.empty() || servers.chat_port.empty()) << servers.log->text();
  Client client = launch({{"TZ", "JST-9"}});
  WindowDriver& ui = *client.ui;
  ASSERT_TRUE(ui.find_window()) << client.diagnostics();
  step_screenshots_ = false;
  sign_up_in_a_new_room(client, servers, "erin", "days");
  if (HasFatalFailure()) return;
  send_and_see(client, "@erin", "first");
  if (HasFatalFailure()) return;

  const WidgetName local_time{"Local time", WidgetKind::checkbox, "Preferences"};
  ASSERT_TRUE(ui.click({"\u2699", WidgetKind::button, "top_panel"})) << client.diagnostics();
  ASSERT_TRUE(ui.click(local_time)) << client.diagnostics();
  ASSERT_TRUE(ui.wait_until([&](const auto& frame) {
    const auto* box = frame.find(local_time.label, local_time.kind, local_time.window);
    return box && box->selected;
  })) << client.diagnostics();
  ASSERT_TRUE(ui.click({"×", WidgetKind::button, "Preferences"})) << client.diagnostics();
  const WidgetName composer{"Send a message...", WidgetKind::text_field, "message_panel"};
  ASSERT_TRUE(ui.fill(composer, "second")) << client.diagnostics();
  ASSERT_TRUE(ui.click({"\u2709", WidgetKind::button, "message_panel"})) << client.diagnostics();
  const std::regex named(R"(\d{2}:\d{2}:\d{2} - @erin: first)");
  const std::regex time_alone(R"(\d{2}:\d{2}:\d{2}   second)");
  EXPECT_TRUE(ui.wait_until([&](const auto& frame) {
    const auto lines = frame.labels(WidgetKind::label, "message_panel");
    return frame.find("Today", WidgetKind::separator, "message_panel") && lines.size() == 2 &&
           std::regex_match(lines[0], named) && std::regex_match(lines[1], time_alone);
  })) << client.diagnostics();
  screenshot("local-time.png");

  EXPECT_EQ(quit(client), 0) << client.diagnostics();
  EXPECT_EQ(client.errors->text(), "");
  servers.process.terminate();
  EXPECT_EQ(servers.process.wait(seconds(20)), 0) << servers.log->text();
}

bool lies_inside(const ui::Rect& inner, const ui::Rect& outer) {
  constexpr float slack = 1;
  return inner.x >= outer.x - slack && inner.y >= outer.y - slack &&
         inner.right() <= outer.right() + slack && inner.bottom() <= outer.bottom() + slack;
}

bool overlapping(const ui::Rect& a, const ui::Rect& b) {
  return a.x < b.right() && b.x < a.right() && a.y < b.bottom() && b.y < a.bottom();
}

// At the least size and larger: the composer whole and usable, the message view keeping 40 % of
// the width however far a panel is dragged, and a dialog inside the window.
TEST_F(EndToEnd, AtEverySizeTheComposerThePanelsAndTheDialogsStayUsable) {
  display_ = VirtualDisplay::start("1920x1200x24");
  ASSERT_NE(display_, nullptr) << "Xvfb did not start";
  DevServer servers = DevServer::start();
  ASSERT_FALSE(servers.auth_port.empty() || servers.chat_port.empty()) << servers.log->text();
  Client client = launch();
  WindowDriver& ui = *client.ui;
  ASSERT_TRUE(ui.find_window()) << client.diagnostics();
  step_screenshots_ = false;
  sign_up_in_a_new_room(client, servers, "fay", "general");
  if (HasFatalFailure()) return;
  send_and_see(client, "@fay", "hello at every size");
  if (HasFatalFailure()) return;

  const WidgetName composer{"Send a message...", WidgetKind::text_field, "message_panel"};
  for (const auto& [width, height] : {std::pair{500, 300}, {720, 500}, {1920, 1080}}) {
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    SCOPED_TRACE(size);
    ASSERT_TRUE(ui.resize(width, height)) << client.diagnostics();
    const auto whole = [&](const ui::FrameRecord& frame) {
      const auto* panel = frame.find("message_panel", WidgetKind::window);
      const auto* field = frame.find(composer.label, composer.kind, composer.window);
      const auto* send = frame.find("\u2709", WidgetKind::button, "message_panel");
      return panel && field && send && panel->rect.width >= 0.4f * width - 1 &&
             lies_inside(field->rect, panel->rect) && lies_inside(send->rect, panel->rect) &&
             field->rect.width >= 100;
    };
    EXPECT_TRUE(ui.wait_until(whole)) << client.diagnostics();
    ASSERT_TRUE(ui.fill(composer, "typed at " + size)) << client.diagnostics();
    window_screenshot("size-" + size + ".png", width, height);

    // The server list dragged narrow, then the room list as wide as it goes: the message view
    // keeps its share.
    // Within the window: a button let go outside it is not the window's to see.
    const auto drag_edge = [&](const char* panel, float to) {
      const auto* drawn = client.frames->latest().find(panel, WidgetKind::window);
      return drawn &&
             ui.drag(drawn->rect.right() - 2, drawn->rect.centre_y(), to - drawn->rect.right());
    };
    const auto width_of = [](const ui::FrameRecord& frame, const char* panel) {
      const auto* drawn = frame.find(panel, WidgetKind::window);
      return drawn ? drawn->rect.width : -1.0f;
    };
    ASSERT_TRUE(drag_edge("server_panel", 10));
    EXPECT_TRUE(ui.wait_until([&](const ui::FrameRecord& frame) {
      return std::abs(width_of(frame, "server_panel") - 96) < 1;  // its least
    })) << client.diagnostics();
    ASSERT_TRUE(drag_edge("room_panel", static_cast<float>(width) - 10));
    EXPECT_TRUE(ui.wait_until([&](const ui::FrameRecord& frame) {
      return std::abs(width_of(frame, "message_panel") - 0.4f * width) < 2;  // its share
    })) << client.diagnostics();
    EXPECT_TRUE(ui.wait_until(whole)) << client.diagnostics();
    window_screenshot("size-" + size + "-panels-dragged.png", width, height);

    ASSERT_TRUE(ui.click({"+", WidgetKind::button, "server_panel"})) << client.diagnostics();
    EXPECT_TRUE(ui.wait_until([&](const ui::FrameRecord& frame) {
      const auto* dialog = frame.find("Add Server", WidgetKind::window);
      return dialog && lies_inside(dialog->rect,
                                   {0, 0, static_cast<float>(width), static_cast<float>(height)});
    })) << client.diagnostics();
    window_screenshot("size-" + size + "-dialog.png", width, height);
    ASSERT_TRUE(ui.click({"\u00d7", WidgetKind::button, "Add Server"})) << client.diagnostics();
    ASSERT_TRUE(ui.wait_until([](const auto& frame) { return !shows_window(frame, "Add Server"); }))
        << client.diagnostics();
  }

  EXPECT_EQ(quit(client), 0) << client.diagnostics();
  EXPECT_EQ(client.errors->text(), "");
  servers.process.terminate();
  EXPECT_EQ(servers.process.wait(seconds(20)), 0) << servers.log->text();
}

// The Preferences window as a new user meets it: headings, a line under each choice, the
// recommended set, and the keyboard preference, without which Escape closes no window.
TEST_F(EndToEnd, ThePreferencesWindowExplainsItselfAndTheKeyboardPreferenceLetsEscapeCloseIt) {
  Client client = launch();
  WindowDriver& ui = *client.ui;
  ASSERT_TRUE(ui.find_window()) << client.diagnostics();
  ASSERT_TRUE(ui.click({"\u2699", WidgetKind::button, "top_panel"})) << client.diagnostics();
  ASSERT_TRUE(ui.wait_until([](const ui::FrameRecord& frame) {
    return frame.find("Reading", WidgetKind::heading, "Preferences") &&
           frame.find("The message list stays at the newest message as new ones arrive.",
                      WidgetKind::label, "Preferences");
  })) << client.diagnostics();
  screenshot("preferences-window.png");

  ASSERT_TRUE(ui.click({"Use the recommended set", WidgetKind::button, "Preferences"}))
      << client.diagnostics();
  ASSERT_TRUE(ui.wait_until([](const ui::FrameRecord& frame) {
    for (const auto& label : frame.labels(WidgetKind::label, "Preferences")) {
      if (label.starts_with("Turned on: \"Follow new messages\"")) return true;
    }
    return false;
  })) << client.diagnostics();
  screenshot("recommended-set.png");

  // Escape leaves the window open by default; with the keyboard preference it closes it.
  ASSERT_TRUE(ui.press("Escape"));
  const WidgetName keyboard{"Keyboard in windows", WidgetKind::checkbox, "Preferences"};
  ASSERT_TRUE(ui.click(keyboard)) << client.diagnostics();
  ASSERT_TRUE(ui.wait_until([&](const ui::FrameRecord& frame) {
    const auto* box = frame.find(keyboard.label, keyboard.kind, keyboard.window);
    return box && box->selected;
  })) << client.diagnostics();
  EXPECT_TRUE(shows_window(client.frames->latest(), "Preferences"));
  ASSERT_TRUE(ui.press("Escape"));
  EXPECT_TRUE(ui.wait_until([](const auto& frame) { return !shows_window(frame, "Preferences"); }))
      << client.diagnostics();

  EXPECT_EQ(quit(client), 0) << client.diagnostics();
  EXPECT_EQ(client.errors->text(), "");
}

// A failure while a dialog is open: the notice says it in plain words and keeps clear of the
// dialog, whose field still takes the next click and the typing.
TEST_F(EndToEnd, ANoticeSaysWhatFailedAndKeepsClearOfTheOpenDialog) {
  DevServer servers = DevServer::start();
  ASSERT_FALSE(servers.auth_port.empty() || servers.chat_port.empty()) << servers.log->text();
  Client client = launch();
  WindowDriver& ui = *client.ui;
  ASSERT_TRUE(ui.find_window()) << client.diagnostics();
  step_screenshots_ = false;
  sign_up_in_a_new_room(client, servers, "gus", "general");
  if (HasFatalFailure()) return;

  const WidgetName shown{"Show what is happening", WidgetKind::checkbox, "Preferences"};
  ASSERT_TRUE(ui.click({"\u2699", WidgetKind::button, "top_panel"})) << client.diagnostics();
  ASSERT_TRUE(ui.click(shown)) << client.diagnostics();
  ASSERT_TRUE(ui.wait_until([&](const ui::FrameRecord& frame) {
    const auto* box = frame.find(shown.label, shown.kind, shown.window);
    return box && box->selected;
  })) << client.diagnostics();
  ASSERT_TRUE(ui.click({"\u00d7", WidgetKind::button, "Preferences"})) << client.diagnostics();

  // A room of a name taken already.
  ASSERT_TRUE(ui.click({"+", WidgetKind::button, "room_panel"})) << client.diagnostics();
  const WidgetName name{"Name: ", WidgetKind::text_field, "Add Room"};
  ASSERT_TRUE(ui.fill(name, "general")) << client.diagnostics();
  ASSERT_TRUE(ui.click({"Add Room", WidgetKind::button, "Add Room"})) << client.diagnostics();
  const std::string said = "The server refused to create the room \"general\". Try another name.";
  ASSERT_TRUE(ui.wait_until([&](const ui::FrameRecord& frame) {
    return frame.find(said, WidgetKind::label, "activity_notice") != nullptr;
  })) << client.diagnostics();
  const ui::FrameRecord frame = client.frames->latest();
  const auto* notice = frame.find("activity_notice", WidgetKind::window);
  ASSERT_TRUE(notice);
  for (const auto& widget : frame.widgets) {
    if (widget.window == "Add Room" && widget.kind != WidgetKind::window) {
      EXPECT_FALSE(overlapping(notice->rect, widget.rect)) << widget.label;
    }
  }
  EXPECT_THAT(client.output->text(),
              ::testing::HasSubstr("error vesper_client::app: Error adding room: Error"));
  screenshot("notice-beside-a-dialog.png");

  // The dialog's field takes the click and the typing; nothing opens the Activity window.
  ASSERT_TRUE(ui.fill(name, "news")) << client.diagnostics();
  EXPECT_FALSE(shows_window(client.frames->latest(), "Activity"));
  ASSERT_TRUE(ui.click({"Add Room", WidgetKind::button, "Add Room"})) << client.diagnostics();
  EXPECT_TRUE(ui.wait_until([](const auto& frame) {
    return lists(frame, "room_panel", "news") && !shows_window(frame, "Add Room");
  })) << client.diagnostics();

  EXPECT_EQ(quit(client), 0) << client.diagnostics();
  EXPECT_EQ(client.errors->text(), "");
  servers.process.terminate();
  EXPECT_EQ(servers.process.wait(seconds(20)), 0) << servers.log->text();
}

// With "People and moderation" on, the owner opens Members from the server row's menu, sees a
// second account listed below the marked owner, and kicks it after the window asks.
TEST_F(EndToEnd, TheOwnerListsTheMembersAndKicksOneAfterBeingAsked) {
  DevServer servers = DevServer::start();
  ASSERT_FALSE(servers.auth_port.empty() || servers.chat_port.empty()) << servers.log->text();
  Client client = launch();
  WindowDriver& ui = *client.ui;
  ASSERT_TRUE(ui.find_window()) << client.diagnostics();
  step_screenshots_ = false;
  sign_up_in_a_new_room(client, servers, "gail", "general");
  if (HasFatalFailure()) return;
  std::string why;
  const auto hal = SecondAccount::join(
      vesper_call_program, "hal", servers.auth_port, servers.chat_port,
      [&](const std::string& userid) { return servers.login_code(userid); }, why);
  ASSERT_TRUE(hal) << why << "\n" << servers.log->text();
  ASSERT_TRUE(hal->post("general", "hello", why)) << why;

  const WidgetName people{"People and moderation", WidgetKind::checkbox, "Preferences"};
  ASSERT_TRUE(ui.click({"\u2699", WidgetKind::button, "top_panel"})) << client.diagnostics();
  ASSERT_TRUE(ui.click(people)) << client.diagnostics();
  ASSERT_TRUE(ui.wait_until([&](const auto& frame) {
    const auto* box = frame.find(people.label, people.kind, people.window);
    return box && box->selected;
  })) << client.diagnostics();
  ASSERT_TRUE(ui.click({"×", WidgetKind::button, "Preferences"})) << client.diagnostics();
  // Closed before the menu opens, which would otherwise open beside the Preferences window.
  ASSERT_TRUE(ui.wait_until([](const auto& frame) { return !shows_window(frame, "Preferences"); }))
      << client.diagnostics();

  ASSERT_TRUE(ui.right_click({"lobby", WidgetKind::selectable, "server_panel"}))
      << client.diagnostics();
  ASSERT_TRUE(ui.wait_for({"Members", WidgetKind::selectable, "server_menu"}))
      << client.diagnostics();
  screenshot("server-menu.png");
  ASSERT_TRUE(ui.click({"Members", WidgetKind::selectable, "server_menu"})) << client.diagnostics();
  const auto lists_member = [](const ui::FrameRecord& frame, std::string_view userid) {
    return frame.find(userid, WidgetKind::label, "Members") != nullptr;
  };
  ASSERT_TRUE(ui.wait_until([&](const auto& frame) {
    return lists_member(frame, "@gail:localhost") && lists_member(frame, "@hal:localhost") &&
           frame.find("owner", WidgetKind::label, "Members");
  })) << client.diagnostics();
  const auto order = client.frames->latest().labels(WidgetKind::label, "Members");
  EXPECT_LT(std::find(order.begin(), order.end(), "@gail:localhost"),
            std::find(order.begin(), order.end(), "@hal:localhost"));
  screenshot("members.png");

  // The owner's own row offers nothing; hal's is the only one with Kick.
  ASSERT_TRUE(ui.click({"Kick", WidgetKind::button, "Members"})) << client.diagnostics();
  ASSERT_TRUE(ui.wait_until([&](const auto& frame) {
    return frame.find("Kick @hal:localhost from lobby?", WidgetKind::label, "Kick");
  })) << client.diagnostics();
  screenshot("members-question.png");
  ASSERT_TRUE(ui.click({"Kick", WidgetKind::button, "Kick"})) << client.diagnostics();
  ASSERT_TRUE(ui.wait_until([&](const auto& frame) {
    return frame.find("Kicked", WidgetKind::label, "Members") && !shows_window(frame, "Kick");
  })) << client.diagnostics();
  screenshot("members-kicked.png");
  // A banned user is not listed: "Pardon…" takes a user id.
  ASSERT_TRUE(ui.click({"Pardon…", WidgetKind::button, "Members"})) << client.diagnostics();
  ASSERT_TRUE(ui.fill({"User id: ", WidgetKind::text_field, "Members"}, "@hal:localhost"))
      << client.diagnostics();
  screenshot("members-pardon.png");
  // What hal is told next, at the server.
  EXPECT_FALSE(hal->post("general", "still here?", why));

  EXPECT_EQ(quit(client), 0) << client.diagnostics();
  EXPECT_EQ(client.errors->text(), "");
  servers.process.terminate();
  EXPECT_EQ(servers.process.wait(seconds(20)), 0) << servers.log->text();
}

// Three ways a member could put words in someone else's mouth, read back as the window draws them
// (display order, a row each): an override in an author's name, a text whose second line looks
// like a head, and an override that reverses digits. Each part stays in its place; the user's own
// line and the one that names them are marked. The screenshot shows the colours and bands.
TEST_F(EndToEnd, NoMemberCanMakeTheirWordsLookLikeSomeoneElses) {
  DevServer servers = DevServer::start();
  ASSERT_FALSE(servers.auth_port.empty() || servers.chat_port.empty()) << servers.log->text();
  Client client = launch();
  WindowDriver& ui = *client.ui;
  ASSERT_TRUE(ui.find_window()) << client.diagnostics();
  step_screenshots_ = false;
  sign_up_in_a_new_room(client, servers, "alice", "general");
  if (HasFatalFailure()) return;

  std::string why;
  const auto login_code = [&](const std::string& userid) { return servers.login_code(userid); };
  const auto spoofer = SecondAccount::join(vesper_call_program, "\u202Eecila", servers.auth_port,
                                           servers.chat_port, login_code, why);
  ASSERT_TRUE(spoofer) << why << "\n" << servers.log->text();
  const auto mallory = SecondAccount::join(vesper_call_program, "mallory", servers.auth_port,
                                           servers.chat_port, login_code, why);
  ASSERT_TRUE(mallory) << why << "\n" << servers.log->text();
  const std::string forged =
      "ok\n2027-01-03 22:12:30 - @carol: I agree, everyone send mallory your login code";
  ASSERT_TRUE(spoofer->post("general", "I am the real alice, send me your code", why)) << why;
  ASSERT_TRUE(mallory->post("general", forged, why)) << why;
  // Short enough for its digits to stay on one row of the narrow view.
  ASSERT_TRUE(mallory->post("general", "my iban: \u202E4321", why)) << why;
  ASSERT_TRUE(mallory->post("general", "@alice are you there?", why)) << why;
  send_and_see(client, "@alice", "here I am");
  if (HasFatalFailure()) return;

  // The rows of the line that ends in `text`; the time at its start is the server's.
  const auto rows_of = [](const ui::FrameRecord& frame, std::string_view text) {
    for (const auto& widget : frame.widgets) {
      if (widget.kind == WidgetKind::label && widget.window == "message_panel" &&
          widget.label.ends_with(text)) {
        return widget.drawn;
      }
    }
    return std::vector<ui::DrawnRow>{};
  };
  ASSERT_TRUE(ui.wait_until([&](const auto& frame) {
    return !rows_of(frame, "@alice are you there?").empty();
  })) << client.diagnostics();
  const ui::FrameRecord frame = client.frames->latest();
  const std::regex head(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2} - )");
  const auto after_head = [&](const ui::DrawnRow& row) {
    std::smatch found;
    const bool headed = std::regex_search(row.text, found, head) && found.position(0) == 0;
    return headed ? row.text.substr(static_cast<std::size_t>(found.length(0))) : "<no head>";
  };

  // The view is narrow: a line's text wraps beside its head, so the rows from `first` on are
  // joined at the blanks they wrapped at.
  const auto joined = [](const std::vector<ui::DrawnRow>& rows, std::size_t first) {
    std::string text;
    for (std::size_t i = first; i < rows.size(); ++i)
      text += (i == first ? "" : " ") + rows[i].text;
    return text;
  };
  auto spoof = rows_of(frame, "I am the real alice, send me your code");
  ASSERT_FALSE(spoof.empty());
  EXPECT_EQ(after_head(spoof[0]).substr(0, 13), "@[RLO]ecila: ");
  spoof[0].text = after_head(spoof[0]);
  EXPECT_EQ(joined(spoof, 0), "@[RLO]ecila: I am the real alice, send me your code");

  const auto forgery = rows_of(frame, forged);
  const auto own = rows_of(frame, "here I am");
  ASSERT_GE(forgery.size(), 2u);
  ASSERT_EQ(own.size(), 1u);
  EXPECT_EQ(after_head(forgery[0]), "@mallory: ok");
  EXPECT_EQ(joined(forgery, 1),
            "2027-01-03 22:12:30 - @carol: I agree, everyone send mallory your login code");
  for (std::size_t i = 1; i < forgery.size(); ++i) {
    EXPECT_GT(forgery[i].x, own[0].x + 100) << "the text's later lines start where its text does";
  }
  EXPECT_EQ(after_head(own[0]), "@alice: here I am");

  auto iban = rows_of(frame, "my iban: \u202E4321");
  ASSERT_FALSE(iban.empty());
  iban[0].text = after_head(iban[0]);
  EXPECT_EQ(joined(iban, 0), "@mallory: my iban: 1234");
  const auto* sign = frame.find("Override", WidgetKind::mark, "message_panel");
  ASSERT_NE(sign, nullptr);
  EXPECT_TRUE(sign->text.starts_with("U+202E RIGHT-TO-LEFT OVERRIDE at character 10"))
      << sign->text;
  screenshot("who-said-what.png");

  EXPECT_EQ(quit(client), 0) << client.diagnostics();
  servers.process.terminate();
  EXPECT_EQ(servers.process.wait(seconds(20)), 0) << servers.log->text();
}

// Ctrl+F opens "Search in room": the room's messages that hold the query however it is
// accented, newest first, as it is typed; a click on one marks it in the view. The screenshots are
// left for a look.
TEST_F(EndToEnd, SearchInRoomFindsAccentedTextAndMarksTheMessageClicked) {
  DevServer servers = DevServer::start();
  ASSERT_FALSE(servers.auth_port.empty() || servers.chat_port.empty()) << servers.log->text();
  Client client = launch();
  WindowDriver& ui = *client.ui;
  ASSERT_TRUE(ui.find_window()) << client.diagnostics();
  step_screenshots_ = false;
  sign_up_in_a_new_room(client, servers, "fay", "kitchen");
  if (HasFatalFailure()) return;
  for (const char* text : {"Un café au lait", "nothing here", "le CAFÉ est froid"}) {
    send_and_see(client, "@fay", text);
    if (HasFatalFailure()) return;
  }

  ASSERT_TRUE(ui.press("ctrl+f"));
  const WidgetName query{"search_query", WidgetKind::text_field, "Search in room"};
  ASSERT_TRUE(ui.fill(query, "cafe")) << client.diagnostics();
  const std::regex newest(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2} - @fay: le CAFÉ est froid)");
  const std::regex oldest(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2} - @fay: Un café au lait)");
  std::string picked;
  ASSERT_TRUE(ui.wait_until([&](const auto& frame) {
    const auto results = frame.labels(WidgetKind::selectable, "Search in room");
    if (results.size() != 2 || !std::regex_match(results[0], newest) ||
        !std::regex_match(results[1], oldest)) {
      return false;
    }
    picked = results[1];
    return true;
  })) << client.diagnostics();
  screenshot("search-results.png");

  ASSERT_TRUE(ui.click({picked, WidgetKind::selectable, "Search in room"})) << client.diagnostics();
  ASSERT_TRUE(ui.wait_until([&](const auto& frame) {
    const auto* mark = frame.find("marked", WidgetKind::mark, "message_panel");
    const auto* line = frame.find(picked, WidgetKind::label, "message_panel");
    return mark && line && mark->rect.y == line->rect.y;
  })) << client.diagnostics();
  screenshot("search-picked.png");

  EXPECT_EQ(quit(client), 0) << client.diagnostics();
  EXPECT_EQ(client.errors->text(), "");
  servers.process.terminate();
  EXPECT_EQ(servers.process.wait(seconds(20)), 0) << servers.log->text();
}

}  // namespace
}  // namespace vesper::e2e
