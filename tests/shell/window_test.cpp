// The real program in a private X display with a fresh home folder: the window, the store it
// leaves behind, the log's colours, its refusal of core dumps, and closing while a call waits on
// the network.

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ptrace.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <regex>
#include <thread>

#include "child_process.hpp"
#include "devserver/tests/harness.hpp"
#include "fake_portal.hpp"
#include "src/shell/store_file.hpp"
#include "tests/support/temp_folder.hpp"
#include "virtual_display.hpp"

namespace vesper::shell::testing {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using testing_support::TempFolder;

const char* const program = VESPER_PROGRAM;
const char* const output_folder = SHELL_TEST_OUTPUT_FOLDER;
const char* const window_title_pattern = "^Vesper$";

mode_t mode_of(const std::filesystem::path& path) {
  struct stat status {};
  EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
  return status.st_mode & 07777;
}

// A running copy of the program with its standard output and error collected.
struct Running {
  ChildProcess process;
  std::unique_ptr<OutputCollector> output;
  std::unique_ptr<OutputCollector> errors;
};

TEST(Program, WithoutADisplayReportsTheShellErrorAndExits1) {
  TempFolder home;
  const Channel errors = make_pipe();
  auto process = ChildProcess::spawn(
      {program},
      {{{"PATH", "/usr/bin:/bin"}, {"HOME", home.path().string()}}, -1, errors.write_end, {}});
  ::close(errors.write_end);
  OutputCollector collected(errors.read_end);
  EXPECT_EQ(process.wait(seconds(20)), 1);
  collected.finish();
  EXPECT_THAT(collected.text(), ::testing::StartsWith("Error: "));
}

class RealWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const auto tool = missing_window_tool()) GTEST_SKIP() << *tool << " is not installed";
    display_ = VirtualDisplay::start();
    ASSERT_NE(display_, nullptr) << "Xvfb did not start";
    std::filesystem::create_directories(home());
  }

  std::filesystem::path home() const { return scratch_.path() / "home"; }
  std::filesystem::path data_home() const { return scratch_.path() / "data"; }
  std::filesystem::path store_file() const { return data_home() / "Vesper" / "app.store"; }

  std::map<std::string, std::string> tool_environment() const {
    return {{"PATH", "/usr/bin:/bin"}, {"DISPLAY", display_->name()}};
  }

  // Starts the program; on a terminal its log may be coloured, as on a user's console.
  Running launch(std::map<std::string, std::string> extra, bool on_terminal) {
    std::map<std::string, std::string> environment = {
        {"PATH", "/usr/bin:/bin"},
        {"HOME", home().string()},
        {"XDG_DATA_HOME", data_home().string()},
        {"DISPLAY", display_->name()},
        {"TERM", "xterm-256color"},
    };
    for (const char* passed : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
      if (const char* value = std::getenv(passed)) environment[passed] = value;
    }
    environment.merge(extra);
    keep_opengl_driver_loaded(environment);
    const Channel output = on_terminal ? make_terminal() : make_pipe();
    const Channel errors = make_pipe();
    auto process =
        ChildProcess::spawn({program}, {environment, output.write_end, errors.write_end, {}});
    ::close(output.write_end);
    ::close(errors.write_end);
    return {std::move(process), std::make_unique<OutputCollector>(output.read_end),
            std::make_unique<OutputCollector>(errors.read_end)};
  }

  // The id of the program's visible window, once it is there.
  unsigned long wait_for_window() {
    const auto found = run_program(
        {"/usr/bin/xdotool", "search", "--sync", "--onlyvisible", "--name", window_title_pattern},
        tool_environment(), seconds(30));
    if (!found || found->empty()) {
      ADD_FAILURE() << "no window titled Vesper appeared";
      return 0;
    }
    return std::stoul(*found);
  }

  std::string inner_size(unsigned long window) {
    const auto geometry =
        run_program({"/usr/bin/xdotool", "getwindowgeometry", std::to_string(window)},
                    tool_environment(), seconds(10));
    std::smatch size;
    if (!geometry || !std::regex_search(*geometry, size, std::regex(R"(Geometry: (\d+x\d+))"))) {
      return "unknown";
    }
    return size[1];
  }

  void screenshot(const std::string& name) {
    const std::string file = std::string(output_folder) + "/" + name;
    EXPECT_TRUE(
        run_program({"/usr/bin/import", "-window", "root", file}, tool_environment(), seconds(30)))
        << "no screenshot at " << file;
  }

  // Closes the window as its close button would and returns the exit code and how long the
  // program took to end.
  std::pair<std::optional<int>, milliseconds> close(Running& running, unsigned long window) {
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_TRUE(request_close(display_->name(), window));
    const auto code = running.process.wait(seconds(20));
    const auto took =
        std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - asked);
    running.output->finish();
    running.errors->finish();
    return {code, took};
  }

  TempFolder scratch_;
  std::unique_ptr<VirtualDisplay> display_;
};

TEST_F(RealWindow, FreshHomeOpensAt720x500AndSavesPrivatelyAtClose) {
  Running running = launch({{"NO_COLOR", "1"}}, true);
  const unsigned long window = wait_for_window();
  ASSERT_NE(window, 0u) << running.errors->text();
  EXPECT_EQ(inner_size(window), "720x500");
  EXPECT_EQ(minimum_size(display_->name(), window), std::pair(500, 300));
  EXPECT_EQ(cardinal_property(display_->name(), window, "_NET_WM_ICON", 2),
            (std::vector<unsigned long>{285, 285}));
  // The installed desktop entry says StartupWMClass=Vesper.
  const std::pair<std::string, std::string> desktop_entry_class("Vesper", "Vesper");
  EXPECT_EQ(window_class(display_->name(), window), desktop_entry_class);
  screenshot("vesper-window.png");

  const auto [code, took] = close(running, window);
  EXPECT_EQ(code, 0) << running.errors->text();
  EXPECT_LT(took, seconds(5));
  EXPECT_EQ(running.errors->text(), "");
  EXPECT_EQ(running.output->text().find('\x1b'), std::string::npos) << running.output->text();

  ASSERT_TRUE(std::filesystem::exists(store_file()));
  EXPECT_EQ(mode_of(store_file().parent_path()), 0700u);
  EXPECT_EQ(mode_of(store_file()), 0600u);
  const auto store = read_store_file(store_file());
  ASSERT_TRUE(store) << store.error().message;
  const auto app = store->get("app");
  ASSERT_TRUE(app);
  EXPECT_EQ(*app, "(saved_username:None,saved_token:None,saved_auth_address:None)");
  EXPECT_TRUE(store->get("window"));
  EXPECT_EQ(store->get("theme"), "system");
  EXPECT_THAT(store->get("imgui").value_or(""), ::testing::HasSubstr("[Window]"));
}

// On a display of 1.5 times the usual resolution the window is measured in points and its text is
// rasterised for the pixels it covers, not scaled up.
TEST_F(RealWindow, AHigherResolutionDisplayGetsAScaledWindowAndFontsMadeForIt) {
  ASSERT_TRUE(set_screen_dpi(display_->name(), 144));
  Running running = launch({{"NO_COLOR", "1"}}, false);
  const unsigned long window = wait_for_window();
  ASSERT_NE(window, 0u) << running.errors->text();
  EXPECT_EQ(inner_size(window), "1080x750");
  EXPECT_EQ(minimum_size(display_->name(), window), std::pair(750, 450));
  EXPECT_TRUE(running.output->wait_for(" at 23 px; headings at 29 px", seconds(20)))
      << running.output->text();
  screenshot("vesper-window-scale-1.5.png");
  const auto [code, took] = close(running, window);
  EXPECT_EQ(code, 0) << running.errors->text();
}

// A desktop whose portal answers at once: the first frame on the screen already has the light
// colours it prefers, not the dark ones of a preference still unknown.
TEST_F(RealWindow, APromptDesktopPortalColoursTheFirstFrame) {
  const auto daemon = bus_test::find_on_path("dbus-daemon");
  if (!daemon) GTEST_SKIP() << "dbus-daemon is not installed (scripts/setup installs it)";
  const auto bus_folder = scratch_.path() / "bus";
  std::filesystem::create_directories(bus_folder);
  bus_test::PrivateBus bus(*daemon, bus_folder);
  bus_test::FakePortal portal(bus.address(), 2, bus_test::ReadAnswer::plain);  // prefers light
  const auto watch = FirstFrameWatch::open(display_->name());
  ASSERT_NE(watch, nullptr);
  Running running = launch({{"NO_COLOR", "1"}, {"DBUS_SESSION_BUS_ADDRESS", bus.address()}}, false);
  const auto first = watch->wait(std::chrono::steady_clock::now() + seconds(30));
  ASSERT_TRUE(first) << running.errors->text();
  // The middle of the window is the room list's background.
  for (const int shift : {0, 8, 16}) {
    EXPECT_GT((first->middle_pixel >> shift) & 0xFF, 0xC0u) << std::hex << first->middle_pixel;
  }
  const unsigned long window = wait_for_window();
  ASSERT_NE(window, 0u) << running.errors->text();
  EXPECT_EQ(close(running, window).first, 0) << running.errors->text();
}

// A machine with DejaVu Sans and no fallback fonts (a fontconfig configuration that lists only its
// folder): the window still opens, and the scripts no font draws are named once.
TEST_F(RealWindow, WithoutFallbackFontsTheWindowOpensAndNamesTheScriptsItCannotDraw) {
  const std::filesystem::path config = scratch_.path() / "fonts.conf";
  std::ofstream(config) << "<?xml version=\"1.0\"?>\n<fontconfig>\n"
                        << "  <dir>/usr/share/fonts/truetype/dejavu</dir>\n"
                        << "  <cachedir>" << (scratch_.path() / "font-cache").string()
                        << "</cachedir>\n</fontconfig>\n";
  Running running = launch({{"NO_COLOR", "1"}, {"FONTCONFIG_FILE", config.string()}}, false);
  const unsigned long window = wait_for_window();
  ASSERT_NE(window, 0u) << running.errors->text();
  const std::string line = "Fonts: no installed font draws these scripts: ";
  EXPECT_TRUE(running.output->wait_for(line, seconds(20))) << running.output->text();
  EXPECT_EQ(close(running, window).first, 0) << running.errors->text();
  const std::string output = running.output->text();
  const auto at = output.find(line);
  ASSERT_NE(at, std::string::npos) << output;
  EXPECT_EQ(output.find(line, at + 1), std::string::npos) << output;
  const std::string named = output.substr(at, output.find('\n', at) - at);
  for (const char* script : {"Han", "Hangul", "Devanagari"})
    EXPECT_THAT(named, ::testing::HasSubstr(script));
  for (const char* script : {"Latin", "Hebrew", "Arabic"})
    EXPECT_THAT(named, ::testing::Not(::testing::HasSubstr(script)));
}

TEST_F(RealWindow, StoredSizeComesBackWithinTheScreenAndTheMinimum) {
  // The virtual screen is 1280 x 800.
  for (const auto& [stored, expected] :
       std::vector<std::pair<std::string, std::string>>{{"0 0 640 400", "640x400"},
                                                        {"0 0 100 100", "500x300"},
                                                        {"0 0 30000 30000", "1280x800"}}) {
    app::KeyValueStore store;
    store.set("window", stored);
    ASSERT_TRUE(write_store_file(store_file(), encode_store(store)));

    Running running = launch({{"NO_COLOR", "1"}}, false);
    const unsigned long window = wait_for_window();
    ASSERT_NE(window, 0u) << running.errors->text();
    EXPECT_EQ(inner_size(window), expected) << stored;
    EXPECT_EQ(close(running, window).first, 0) << running.errors->text();
  }
}

// The damaged store makes the shell log a warning, coloured on a terminal unless NO_COLOR
// says otherwise.
TEST_F(RealWindow, LogColoursOnATerminalFollowNoColor) {
  struct Case {
    std::map<std::string, std::string> environment;
    bool coloured;
  };
  for (const auto& [environment, coloured] :
       std::vector<Case>{{{}, true}, {{{"NO_COLOR", ""}}, true}, {{{"NO_COLOR", "1"}}, false}}) {
    std::filesystem::create_directories(store_file().parent_path());
    std::ofstream(store_file()) << "damaged";

    Running running = launch(environment, true);
    const unsigned long window = wait_for_window();
    ASSERT_NE(window, 0u) << running.errors->text();
    EXPECT_EQ(close(running, window).first, 0) << running.errors->text();
    const std::string output = running.output->text();
    EXPECT_THAT(output, ::testing::HasSubstr("vesper_client::shell: The settings file"));
    EXPECT_EQ(output.find('\x1b') != std::string::npos, coloured) << output;
  }
}

// Whether a thread of the same user that lacks the right to trace others may attach to the
// program, as a debugger would. The kernel refuses that exactly while the process may not be
// dumped, so it shows from outside, whatever the machine's core size limit and dump handler,
// whether a crash would write a core. The test process is the program's parent, which the usual
// ptrace restriction (Yama's scope 1) allows; absent when the probe itself could not run.
std::optional<bool> same_user_may_attach(pid_t pid) {
  std::optional<bool> attached;
  // Capabilities set through the raw call and the role of tracer are the thread's own: both end
  // with it, and its end detaches from the program.
  std::thread([&] {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct capabilities[_LINUX_CAPABILITY_U32S_3]{};
    if (::syscall(SYS_capget, &header, capabilities) != 0) return;
    capabilities[0].effective &= ~(1u << CAP_SYS_PTRACE);
    if (::syscall(SYS_capset, &header, capabilities) != 0) return;
    if (::ptrace(PTRACE_SEIZE, pid, nullptr, nullptr) == 0) {
      attached = true;
    } else if (errno == EPERM) {
      attached = false;
    }
  }).join();
  return attached;
}

// The running program holds the account token: no core dump of it unless asked for.
TEST_F(RealWindow, TheProgramRefusesCoreDumpsUnlessVesperAllowCoreDumpsIs1) {
  std::ifstream scope_file("/proc/sys/kernel/yama/ptrace_scope");
  int scope = 0;
  if (scope_file >> scope && scope >= 2) {
    GTEST_SKIP() << "ptrace_scope " << scope << " lets no process of the user attach";
  }
  for (const auto& [allow, dumpable] : std::vector<std::pair<std::optional<std::string>, bool>>{
           {std::nullopt, false}, {"1", true}}) {
    SCOPED_TRACE(allow.value_or("(unset)"));
    std::map<std::string, std::string> environment = {{"NO_COLOR", "1"}};
    if (allow) environment["VESPER_ALLOW_CORE_DUMPS"] = *allow;
    Running running = launch(environment, false);
    const unsigned long window = wait_for_window();
    ASSERT_NE(window, 0u) << running.errors->text();
    EXPECT_EQ(same_user_may_attach(running.process.pid()), dumpable);
    EXPECT_EQ(close(running, window).first, 0) << running.errors->text();
    EXPECT_EQ(running.output->text().find("Core dumps are allowed by VESPER_ALLOW_CORE_DUMPS=1") !=
                  std::string::npos,
              dumpable)
        << running.output->text();
  }
}

// The saved login cannot be read: the program starts signed out and saves its defaults over it,
// so the file as it was is kept beside the new one.
TEST_F(RealWindow, AnUnreadableSavedLoginIsKeptAsideBeforeTheDefaultsReplaceIt) {
  app::KeyValueStore store;
  store.set("app", "(saved_username:Some(\"@ann:localhost\"),saved_token:Some(\"tok\"");
  store.set("window", "0 0 640 400");
  const std::string original = encode_store(store);
  ASSERT_TRUE(write_store_file(store_file(), original));

  Running running = launch({{"NO_COLOR", "1"}}, false);
  const unsigned long window = wait_for_window();
  ASSERT_NE(window, 0u) << running.errors->text();
  EXPECT_EQ(close(running, window).first, 0) << running.errors->text();

  std::vector<std::filesystem::path> aside;
  for (const auto& entry : std::filesystem::directory_iterator(store_file().parent_path())) {
    if (entry.path().filename().string().starts_with("app.store.damaged-")) {
      aside.push_back(entry.path());
    }
  }
  ASSERT_EQ(aside.size(), 1u) << running.output->text();
  std::ifstream kept(aside[0], std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), original);
  EXPECT_THAT(running.output->text(),
              ::testing::HasSubstr("holds a \"app\" value that cannot be read; set the file "
                                   "aside as " +
                                   aside[0].string()));
  const auto saved = read_store_file(store_file());
  ASSERT_TRUE(saved) << saved.error().message;
  EXPECT_EQ(saved->get("app"), "(saved_username:None,saved_token:None,saved_auth_address:None)");
}

// An authentication server that accepts the connection and never answers.
class SilentServer {
 public:
  SilentServer() {
    socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(socket_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(socket_, 8) != 0 ||
        ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      throw std::runtime_error("cannot listen");
    }
    port_ = ntohs(address.sin_port);
  }
  ~SilentServer() {
    if (peer_ >= 0) ::close(peer_);
    ::close(socket_);
  }

  std::uint16_t port() const { return port_; }

  // True once a client has connected and sent the first bytes of a request.
  bool wait_for_request(milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    auto left = [&] {
      return static_cast<int>(std::max<std::int64_t>(
          0, std::chrono::duration_cast<milliseconds>(deadline - std::chrono::steady_clock::now())
                 .count()));
    };
    pollfd accepting{socket_, POLLIN, 0};
    if (::poll(&accepting, 1, left()) != 1) return false;
    peer_ = ::accept4(socket_, nullptr, nullptr, SOCK_CLOEXEC);
    if (peer_ < 0) return false;
    pollfd reading{peer_, POLLIN, 0};
    if (::poll(&reading, 1, left()) != 1) return false;
    char byte = 0;
    return ::recv(peer_, &byte, 1, MSG_PEEK) == 1;
  }

 private:
  int socket_ = -1;
  int peer_ = -1;
  std::uint16_t port_ = 0;
};

TEST_F(RealWindow, ClosingWhileASignInCallWaitsEndsPromptly) {
  SilentServer server;
  const std::string token = "0f1e2d3c4b5a69788796a5b4c3d2e1f0";
  const std::string saved =
      "(saved_username:Some(\"@ann:127.0.0.1\"),saved_token:Some(\"" + token +
      "\"),saved_auth_address:Some(\"127.0.0.1:" + std::to_string(server.port()) + "\"))";
  app::KeyValueStore store;
  store.set("app", saved);
  ASSERT_TRUE(write_store_file(store_file(), encode_store(store)));

  Running running = launch({{"NO_COLOR", "1"}}, false);
  const unsigned long window = wait_for_window();
  ASSERT_NE(window, 0u) << running.errors->text();
  ASSERT_TRUE(server.wait_for_request(seconds(20))) << "the saved login was not tried";

  const auto [code, took] = close(running, window);
  EXPECT_EQ(code, 0) << running.errors->text();
  EXPECT_LT(took, seconds(3)) << "took " << took.count() << " ms";
  const auto kept = read_store_file(store_file());
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->get("app"), saved);
  EXPECT_EQ(running.output->text().find(token), std::string::npos) << running.output->text();
}

std::string quoted(const std::string& text) {
  return "Some(\"" + text + "\")";
}

// A login saved by an earlier run signs in again at start, and the frame step picks the results
// up while the window is idle: each one wakes the event loop.
TEST_F(RealWindow, SavedLoginSignsInByItselfAgainstTheLocalServers) {
  devserver::testing::Harness servers;
  const std::string user = "@ann:127.0.0.1";
  const std::string token = servers.sign_up(user, "ann@example.com");
  const auto chat = servers.connect_chat();
  devserver::testing::ok(devserver::testing::answer(
      servers.run(chat.join_server(rpc::current_context(), servers.server_token(token), user))));
  const auto auth = servers.connect_auth();
  devserver::testing::ok(devserver::testing::answer(servers.run(auth.add_server(
      rpc::current_context(), user, token, "127.0.0.1", servers.chat_server().port()))));

  const std::string saved = "(saved_username:" + quoted(user) + ",saved_token:" + quoted(token) +
                            ",saved_auth_address:" + quoted(servers.auth_server().address()) + ")";
  app::KeyValueStore store;
  store.set("app", saved);
  ASSERT_TRUE(write_store_file(store_file(), encode_store(store)));

  Running running = launch({{"NO_COLOR", "1"}}, false);
  const unsigned long window = wait_for_window();
  ASSERT_NE(window, 0u) << running.errors->text();
  EXPECT_TRUE(running.output->wait_for("Got data! User: CUser {", seconds(20)))
      << running.output->text();
  EXPECT_TRUE(running.output->wait_for("Got server data! Server: CServer {", seconds(20)))
      << running.output->text();

  // The event poller now waits on the chat server; closing must not wait for it.
  const auto [code, took] = close(running, window);
  EXPECT_EQ(code, 0) << running.errors->text();
  EXPECT_LT(took, seconds(3)) << "took " << took.count() << " ms";
  EXPECT_EQ(running.output->text().find(token), std::string::npos) << running.output->text();
  const auto kept = read_store_file(store_file());
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->get("app"), saved);
}

}  // namespace
}  // namespace vesper::shell::testing
