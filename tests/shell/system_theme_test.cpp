#include "src/shell/system_theme.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <spdlog/sinks/base_sink.h>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "fake_portal.hpp"
#include "scratch_folder.hpp"
#include "shared/log.hpp"

extern char** environ;

namespace vesper::shell {
namespace {

using namespace std::chrono_literals;
constexpr auto bound = 10s;

constexpr const char* portal_service = "org.freedesktop.portal.Desktop";
constexpr const char* portal_path = "/org/freedesktop/portal/desktop";
constexpr const char* settings_interface = "org.freedesktop.portal.Settings";
constexpr const char* appearance = "org.freedesktop.appearance";
constexpr const char* colour_scheme = "color-scheme";

std::optional<std::string> find_on_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::istringstream folders(path != nullptr ? path : "/usr/bin:/bin");
  for (std::string folder; std::getline(folders, folder, ':');) {
    const std::string candidate = folder + "/" + name;
    if (!folder.empty() && ::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

struct BusCloser {
  void operator()(sd_bus* bus) const { sd_bus_close_unref(bus); }
};
using BusHandle = std::unique_ptr<sd_bus, BusCloser>;

BusHandle connect_to(const std::string& address) {
  sd_bus* raw = nullptr;
  if (sd_bus_new(&raw) < 0) throw std::runtime_error("sd_bus_new failed");
  BusHandle bus(raw);
  if (sd_bus_set_address(raw, address.c_str()) < 0 || sd_bus_set_bus_client(raw, 1) < 0 ||
      sd_bus_start(raw) < 0) {
    throw std::runtime_error("cannot connect to " + address);
  }
  return bus;
}

// A message bus of the test's own, with no services to start on demand, so no real portal on the
// machine can answer in the fake's place.
class PrivateBus {
 public:
  PrivateBus(const std::string& daemon, const std::filesystem::path& folder) {
    const auto config = folder / "bus.conf";
    std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus "
                             "Configuration 1.0//EN\"\n"
                             " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                             "<busconfig>\n"
                             "  <type>session</type>\n"
                          << "  <listen>unix:dir=" << folder.string() << "</listen>\n"
                          << "  <auth>EXTERNAL</auth>\n"
                             "  <policy context=\"default\">\n"
                             "    <allow send_destination=\"*\"/>\n"
                             "    <allow eavesdrop=\"true\"/>\n"
                             "    <allow own=\"*\"/>\n"
                             "  </policy>\n"
                             "</busconfig>\n";
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], 3);
    // Quiet: as root it warns on every start that it may not raise its descriptor limit.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const std::string config_argument = "--config-file=" + config.string();
    std::vector<std::string> arguments = {daemon, config_argument, "--nofork", "--nopidfile",
                                          "--print-address=3"};
    std::vector<char*> argv;
    for (auto& argument : arguments)
      argv.push_back(argument.data());
    argv.push_back(nullptr);
    const int spawned =
        ::posix_spawn(&pid_, daemon.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(ends[1]);
    if (spawned != 0) {
      ::close(ends[0]);
      throw std::runtime_error("cannot start " + daemon);
    }
    address_ = read_line(ends[0]);
    ::close(ends[0]);
    if (address_.empty()) throw std::runtime_error("the bus did not print its address");
  }
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;
  ~PrivateBus() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }

  const std::string& address() const { return address_; }

 private:
  static std::string read_line(int descriptor) {
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (text.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      pollfd waiting{descriptor, POLLIN, 0};
      if (::poll(&waiting, 1, 100) <= 0) continue;
      char buffer[256];
      const auto got = ::read(descriptor, buffer, sizeof buffer);
      if (got <= 0) break;
      text.append(buffer, static_cast<std::size_t>(got));
    }
    const auto end = text.find('\n');
    return end == std::string::npos ? std::string() : text.substr(0, end);
  }

  pid_t pid_ = -1;
  std::string address_;
};

using bus_test::FakePortal;
using bus_test::ReadAnswer;

// The info lines of the shell's logger while it lives.
class ShellLogLines {
 public:
  ShellLogLines() : sink_(std::make_shared<Sink>()) {
    log::get("vesper_client::shell")->sinks().push_back(sink_);
  }
  ShellLogLines(const ShellLogLines&) = delete;
  ShellLogLines& operator=(const ShellLogLines&) = delete;
  ~ShellLogLines() {
    auto& sinks = log::get("vesper_client::shell")->sinks();
    sinks.erase(std::remove(sinks.begin(), sinks.end(), sink_), sinks.end());
  }

  bool wait_for_one() {
    std::unique_lock lock(sink_->lines_mutex);
    return sink_->arrived.wait_for(lock, bound, [&] { return !sink_->lines.empty(); });
  }
  std::vector<std::string> lines() {
    std::lock_guard lock(sink_->lines_mutex);
    return sink_->lines;
  }

 private:
  struct Sink : spdlog::sinks::base_sink<std::mutex> {
    std::mutex lines_mutex;
    std::condition_variable arrived;
    std::vector<std::string> lines;

    void sink_it_(const spdlog::details::log_msg& message) override {
      {
        std::lock_guard lock(lines_mutex);
        lines.emplace_back(message.payload.begin(), message.payload.end());
      }
      arrived.notify_all();
    }
    void flush_() override {}
  };
  std::shared_ptr<Sink> sink_;
};

// A watcher that records what current() says each time it reports a change.
class WatchedChanges {
 public:
  explicit WatchedChanges(const std::string& address) {
    // Held while constructing, so that the first report waits until the watcher is in place.
    std::lock_guard lock(mutex_);
    watcher_.emplace(address, [this] {
      {
        std::lock_guard lock(mutex_);
        seen_.push_back(watcher_->current());
      }
      changed_.notify_all();
    });
  }
  WatchedChanges(const WatchedChanges&) = delete;
  WatchedChanges& operator=(const WatchedChanges&) = delete;

  std::vector<std::optional<ColourScheme>> wait_for(std::size_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, bound, [&] { return seen_.size() >= count; });
    return seen_;
  }
  std::vector<std::optional<ColourScheme>> seen() {
    std::lock_guard lock(mutex_);
    return seen_;
  }
  std::optional<ColourScheme> current() const { return watcher_->current(); }

  // Destroys the watcher and tells how long that took.
  std::chrono::steady_clock::duration stop() {
    const auto start = std::chrono::steady_clock::now();
    watcher_.reset();
    return std::chrono::steady_clock::now() - start;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::optional<ColourScheme>> seen_;
  std::optional<SystemThemeWatcher> watcher_;
};

// Well beyond a thread's join, well short of D-Bus's 25 s call timeout.
constexpr auto prompt = 1s;

class SystemThemeWatcherTest : public testing::Test {
 protected:
  void SetUp() override {
    const auto daemon = find_on_path("dbus-daemon");
    if (!daemon) GTEST_SKIP() << "dbus-daemon is not installed (scripts/setup installs it)";
    bus_.emplace(*daemon, scratch_.path());
  }

  const std::string& address() const { return bus_->address(); }

  ScratchFolder scratch_;
  std::optional<PrivateBus> bus_;
};

TEST_F(SystemThemeWatcherTest, ReadsTheInitialPreferenceInEitherAnswerShape) {
  struct Case {
    ReadAnswer answer;
    std::uint32_t value;
    ColourScheme expected;
  };
  const Case cases[] = {
      {ReadAnswer::plain, 1, ColourScheme::prefer_dark},
      {ReadAnswer::nested, 1, ColourScheme::prefer_dark},
      {ReadAnswer::plain, 2, ColourScheme::prefer_light},
      {ReadAnswer::nested, 2, ColourScheme::prefer_light},
      {ReadAnswer::nested, 0, ColourScheme::no_preference},
      {ReadAnswer::plain, 7, ColourScheme::no_preference},  // unknown values mean no preference
  };
  const auto daemon = find_on_path("dbus-daemon");
  for (const auto& [answer, value, expected] : cases) {
    SCOPED_TRACE(testing::Message()
                 << "answer shape " << static_cast<int>(answer) << ", value " << value);
    ScratchFolder folder;
    PrivateBus bus(*daemon, folder.path());  // a fresh bus, so each portal owns the name at once
    FakePortal portal(bus.address(), value, answer);
    WatchedChanges changes(bus.address());
    EXPECT_EQ(changes.wait_for(1), (std::vector<std::optional<ColourScheme>>{expected}));
    EXPECT_EQ(changes.current(), expected);
  }
}

// Sets an environment variable for the life of the guard; made before any thread of the test runs.
class EnvironmentOverride {
 public:
  EnvironmentOverride(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  EnvironmentOverride(const EnvironmentOverride&) = delete;
  EnvironmentOverride& operator=(const EnvironmentOverride&) = delete;
  ~EnvironmentOverride() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST_F(SystemThemeWatcherTest, AnEmptyAddressMeansTheSessionBus) {
  const EnvironmentOverride session_bus("DBUS_SESSION_BUS_ADDRESS", address());
  FakePortal portal(address(), 2, ReadAnswer::plain);
  WatchedChanges changes("");
  EXPECT_EQ(changes.wait_for(1),
            (std::vector<std::optional<ColourScheme>>{ColourScheme::prefer_light}));
}

TEST_F(SystemThemeWatcherTest, FollowsOnlyThePortalsOwnColourSchemeChanges) {
  FakePortal portal(address(), 1, ReadAnswer::plain);
  WatchedChanges changes(address());
  ASSERT_EQ(changes.wait_for(1).size(), 1u);

  // Another program on the bus claims to be the portal; the broker has handed its signal on by
  // the time it answers the round trip, so it would reach the watcher before the portal's own.
  {
    const BusHandle impostor = connect_to(address());
    ASSERT_GE(sd_bus_emit_signal(impostor.get(), portal_path, settings_interface, "SettingChanged",
                                 "ssv", appearance, colour_scheme, "u", std::uint32_t{0}),
              0);
    sd_bus_message* reply = nullptr;
    ASSERT_GE(sd_bus_call_method(impostor.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                 "org.freedesktop.DBus", "GetId", nullptr, &reply, ""),
              0);
    sd_bus_message_unref(reply);
  }
  portal.emit_setting_changed(appearance, "accent-color", 0);
  portal.emit_setting_changed("org.gnome.desktop.interface", colour_scheme, 0);
  portal.emit_setting_changed(appearance, colour_scheme, 2);

  EXPECT_EQ(changes.wait_for(2), (std::vector<std::optional<ColourScheme>>{
                                     ColourScheme::prefer_dark, ColourScheme::prefer_light}));
  EXPECT_EQ(changes.current(), ColourScheme::prefer_light);
  EXPECT_LT(changes.stop(), prompt);
}

TEST_F(SystemThemeWatcherTest, WithoutPortalOrBusThePreferenceStaysUnknown) {
  const std::string buses[] = {address(), "unix:path=" + (scratch_.path() / "no-bus").string()};
  for (const auto& bus : buses) {
    SCOPED_TRACE(bus);
    ShellLogLines log_lines;
    WatchedChanges changes(bus);
    ASSERT_TRUE(log_lines.wait_for_one());
    EXPECT_EQ(changes.current(), std::nullopt);
    EXPECT_LT(changes.stop(), prompt);
    EXPECT_TRUE(changes.seen().empty());
    const auto lines = log_lines.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("Desktop colour-scheme preference unavailable: ", 0), 0u) << lines[0];
  }
}

TEST_F(SystemThemeWatcherTest, StopsPromptlyWhileThePortalHasNotAnswered) {
  FakePortal portal(address(), 1, ReadAnswer::never);
  ShellLogLines log_lines;
  WatchedChanges changes(address());
  ASSERT_TRUE(portal.wait_for_read());
  EXPECT_EQ(changes.current(), std::nullopt);
  EXPECT_LT(changes.stop(), prompt);
  EXPECT_TRUE(log_lines.lines().empty());  // being stopped is no failure worth a line
}

}  // namespace
}  // namespace vesper::shell
