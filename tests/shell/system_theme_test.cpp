/*
 * Runs SystemThemeWatcher against a private D-Bus daemon and a fake settings portal, so the
 * desktop's own preference plays no part. A test starts the portal with a value and a way of
 * answering, creates a WatchedChanges around the watcher, and compares the recorded reports with
 * the expected list. Reports arrive through a callback, so tests wait for a count with a time
 * limit instead of sleeping. Several tests also measure how long stopping the watcher takes.
 */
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
#include "private_bus.hpp"
#include "shared/log.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/temp_folder.hpp"

extern char** environ;

namespace vesper::shell {
namespace {

using namespace std::chrono_literals;
// Upper limit for waits that should succeed; a passing test goes on as soon as the event arrives.
constexpr auto bound = 10s;

constexpr const char* portal_service = "org.freedesktop.portal.Desktop";
constexpr const char* portal_path = "/org/freedesktop/portal/desktop";
constexpr const char* settings_interface = "org.freedesktop.portal.Settings";
constexpr const char* appearance = "org.freedesktop.appearance";
constexpr const char* colour_scheme = "color-scheme";

using bus_test::connect_to;
using bus_test::FakePortal;
using bus_test::find_on_path;
using bus_test::PrivateBus;
using bus_test::ReadAnswer;
using testing_support::LogCapture;
using testing_support::TempFolder;

// A watcher that records what current() says each time it reports a change.
class WatchedChanges {
 public:
  // The callback uses watcher_, which is not ready until emplace returns. A report that comes
  // earlier blocks on the mutex until then.
  explicit WatchedChanges(const std::string& address) {
    // Held while constructing, so that the first report waits until the watcher is in place.
    std::lock_guard lock(mutex_);
    watcher_.emplace(address, [this] {
      {
        std::lock_guard lock(mutex_);
        seen_.push_back(watcher_->current());
      }
      // Notifies after the inner scope has released the mutex, so a woken waiter can take it at
      // once.
      changed_.notify_all();
    });
  }
  WatchedChanges(const WatchedChanges&) = delete;
  WatchedChanges& operator=(const WatchedChanges&) = delete;

  // Returns what was recorded even when the time runs out, so a missing report shows up as a
  // failed comparison and not as a hang. More than count entries may come back.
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
    // Done without holding the mutex: a callback still under way needs it, and destroying the
    // watcher under the lock could leave both waiting for each other.
    watcher_.reset();
    return std::chrono::steady_clock::now() - start;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::optional<ColourScheme>> seen_;
  // Declared last and so destroyed first, while the mutex, condition variable and list used by the
  // callback still exist.
  std::optional<SystemThemeWatcher> watcher_;
};

// Well beyond a thread's join, well short of D-Bus's 25 s call timeout.
constexpr auto prompt = 1s;

class SystemThemeWatcherTest : public testing::Test {
 protected:
  // Skipping here keeps the test body from running, so address() and the tests may dereference the
  // bus and the daemon path without checking.
  void SetUp() override {
    const auto daemon = find_on_path("dbus-daemon");
    if (!daemon) GTEST_SKIP() << "dbus-daemon is not installed (scripts/setup installs it)";
    bus_.emplace(*daemon, scratch_.path());
  }

  const std::string& address() const { return bus_->address(); }

  TempFolder scratch_;
  // Comes after scratch_, so the bus is gone before the folder it was given.
  std::optional<PrivateBus> bus_;
};

// The portal may wrap its answer in one more layer or not, and both shapes must give the same
// preference. Comparing the whole list also shows that the first value is reported exactly once.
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
    TempFolder folder;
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
  // Copies the old value, since the pointer from getenv may no longer be valid after setenv.
  EnvironmentOverride(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  EnvironmentOverride(const EnvironmentOverride&) = delete;
  EnvironmentOverride& operator=(const EnvironmentOverride&) = delete;
  // A variable that was not set is removed again, not left empty, as programs may treat the two
  // differently.
  ~EnvironmentOverride() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  // Only the pointer is kept, so the name must outlive the guard; a string literal does.
  const char* name_;
  std::optional<std::string> old_;
};

TEST_F(SystemThemeWatcherTest, AnEmptyAddressMeansTheSessionBus) {
  const EnvironmentOverride session_bus("DBUS_SESSION_BUS_ADDRESS", address());
  // Listens on the private bus, which the override above has made the session bus, so the light
  // preference can only arrive if the empty address led there.
  FakePortal portal(address(), 2, ReadAnswer::plain);
  WatchedChanges changes("");
  EXPECT_EQ(changes.wait_for(1),
            (std::vector<std::optional<ColourScheme>>{ColourScheme::prefer_light}));
}

TEST_F(SystemThemeWatcherTest, FollowsOnlyThePortalsOwnColourSchemeChanges) {
  FakePortal portal(address(), 1, ReadAnswer::plain);
  WatchedChanges changes(address());
  // Waits for the initial dark value first, so that the signals below are seen as changes and not
  // mixed up with the first read.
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
  // The decoys carry 0, which would be reported as no preference: one has the wrong key, the next
  // the wrong namespace. The real change to 2 is sent last, so a decoy wrongly accepted would
  // stand between dark and light in the list.
  portal.emit_setting_changed(appearance, "accent-color", 0);
  portal.emit_setting_changed("org.gnome.desktop.interface", colour_scheme, 0);
  portal.emit_setting_changed(appearance, colour_scheme, 2);

  EXPECT_EQ(changes.wait_for(2), (std::vector<std::optional<ColourScheme>>{
                                     ColourScheme::prefer_dark, ColourScheme::prefer_light}));
  EXPECT_EQ(changes.current(), ColourScheme::prefer_light);
  EXPECT_LT(changes.stop(), prompt);
}

TEST_F(SystemThemeWatcherTest, WithoutPortalOrBusThePreferenceStaysUnknown) {
  // The first bus works but has no portal on it, and the second address names a socket that does
  // not exist.
  const std::string buses[] = {address(), "unix:path=" + (scratch_.path() / "no-bus").string()};
  for (const auto& bus : buses) {
    SCOPED_TRACE(bus);
    LogCapture log_lines("vesper_client::shell");
    WatchedChanges changes(bus);
    // The log line is the only sign that the watcher has given up, as no report is made; without
    // this wait the checks could run too early.
    ASSERT_TRUE(log_lines.wait_for_line(bound));
    EXPECT_EQ(changes.current(), std::nullopt);
    EXPECT_LT(changes.stop(), prompt);
    // Looked at after stopping, when no further report can arrive.
    EXPECT_TRUE(changes.seen().empty());
    const auto lines = log_lines.texts();
    ASSERT_EQ(lines.size(), 1u);
    // rfind with position 0 matches only at the start, so this tests the prefix and leaves the
    // reason open.
    EXPECT_EQ(lines[0].rfind("Desktop colour-scheme preference unavailable: ", 0), 0u) << lines[0];
  }
}

TEST_F(SystemThemeWatcherTest, StopsPromptlyWhileThePortalHasNotAnswered) {
  FakePortal portal(address(), 1, ReadAnswer::never);
  LogCapture log_lines("vesper_client::shell");
  WatchedChanges changes(address());
  // Makes sure the read has reached the portal, so that stop() has to break off a call in progress
  // and not one that was never made.
  ASSERT_TRUE(portal.wait_for_read());
  EXPECT_EQ(changes.current(), std::nullopt);
  EXPECT_LT(changes.stop(), prompt);
  EXPECT_TRUE(log_lines.lines().empty());  // being stopped is no failure worth a line
}

}  // namespace
}  // namespace vesper::shell
