/*
 * Exercises desktop notifications from the text they show to the D-Bus calls they cause. The text
 * test calls compose_notification directly; the others run a real DesktopNotifier against a fake
 * service on a private bus, so they need dbus-daemon and are skipped without it. A notice passed
 * to post() reaches the service as a call the fake records, and a click sent by the fake comes
 * back through the ClickSink. Timing is driven by a clock the test moves, followed by recheck().
 * The service, clock and click list are declared before the notifier that uses them, so they
 * outlive it.
 */
#include "src/shell/desktop_notifier.hpp"

#include <gtest/gtest.h>
#include <sys/eventfd.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <ostream>
#include <thread>

#include "fake_notification_service.hpp"
#include "private_bus.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/temp_folder.hpp"

namespace vesper::shell {

// GoogleTest finds this by argument-dependent lookup, so it has to stand in the namespace of
// ClickedNotice and not in the unnamed one below.
void PrintTo(const ClickedNotice& click, std::ostream* out) {
  *out << '{' << click.room << ", " << click.server << '}';
}

namespace {

using namespace std::chrono_literals;
using bus_test::bound;
using testing_support::LogCapture;
using testing_support::TempFolder;

// Well beyond a thread's join, well short of the notifier's call timeout.
constexpr auto prompt = 1s;

using bus_test::Answer;
using bus_test::FakeNotificationService;
using bus_test::Posted;

// Time that moves only when the test says so.
class TestClock {
 public:
  // The returned function keeps a pointer to this object, so the clock must outlive the notifier
  // it is given to.
  DesktopNotifier::Clock clock() {
    return [this] { return std::chrono::steady_clock::time_point(elapsed_.load()); };
  }
  // A separate load and store is enough, because only the test's own thread moves the time; the
  // atomic is for a notifier thread reading it meanwhile.
  void advance(std::chrono::milliseconds by) { elapsed_ = elapsed_.load() + by; }

 private:
  std::atomic<std::chrono::milliseconds> elapsed_{1000h};
};

// Fixes all but the text, so the tests that use it expect the summary "general — chat.localhost"
// and a body starting with "@bob:localhost: ".
NewMessageNotice notice(std::string text) {
  return {"general", "chat.localhost", "@bob:localhost", std::move(text)};
}

// The clicks a notifier reports, as its thread reports them.
class Clicks {
 public:
  // Called on the notifier's thread while the test reads from its own, hence the lock on both
  // sides.
  ClickSink sink() {
    return [this](ClickedNotice click) {
      std::lock_guard lock(mutex_);
      clicks_.push_back(std::move(click));
    };
  }
  std::vector<ClickedNotice> reported() {
    std::lock_guard lock(mutex_);
    return clicks_;
  }

 private:
  std::mutex mutex_;
  std::vector<ClickedNotice> clicks_;
};

std::vector<std::string> bodies(const std::vector<Posted>& posted) {
  std::vector<std::string> out;
  for (const auto& one : posted)
    out.push_back(one.body);
  return out;
}

TEST(NotificationText, NamesRoomServerAndAuthorAndCutsLongPartsAtACharacter) {
  // One short of the 160 characters kept of a message, so whatever follows it sits right at the
  // cut.
  const std::string a159(159, 'a');
  struct Case {
    const char* what;
    NewMessageNotice notice;
    bool markup;
    NotificationText expected;
  };
  // Limits count characters as a reader sees them: after 159 letters, "e" with its accent is the
  // 160th, and only the "x" behind it is cut. The literal "a\xff" is split from "b" because the
  // escape would take b as another hex digit, and the length 18 keeps the text going past its zero
  // byte. With markup on, only the body is escaped, not the summary. The joiner between the two
  // emoji stays although other invisible characters go.
  const Case cases[] = {
      {"plain", notice("hello"), false, {"general — chat.localhost", "@bob:localhost: hello"}},
      {"exactly as long as kept",
       notice(std::string(160, 'a')),
       false,
       {"general — chat.localhost", "@bob:localhost: " + std::string(160, 'a')}},
      {"one longer",
       notice(std::string(161, 'a')),
       false,
       {"general — chat.localhost", "@bob:localhost: " + std::string(160, 'a') + "…"}},
      {"a combining accent stays with its letter",
       notice(a159 + "e\u0301x"),
       false,
       {"general — chat.localhost", "@bob:localhost: " + a159 + "e\u0301…"}},
      {"three-byte characters are not split",
       notice([] {
         // 200 characters in 600 bytes, so a cut that counted bytes would give a different length
         // and could split a character.
         std::string euros;
         for (int i = 0; i < 200; ++i)
           euros += "€";
         return euros;
       }()),
       false,
       {"general — chat.localhost", "@bob:localhost: " +
                                        [] {
                                          std::string euros;
                                          for (int i = 0; i < 160; ++i)
                                            euros += "€";
                                          return euros + "…";
                                        }()}},
      {"bytes that are not UTF-8",
       notice("a\xff"
              "b"),
       false,
       {"general — chat.localhost", "@bob:localhost: a\uFFFDb"}},
      {"line breaks stay in the text only",
       {"gen\neral", "chat\tlocal", "@bob\n", std::string("one\ntwo\tthree\0four", 18)},
       false,
       {"gen eral — chat local", "@bob : one\ntwo three four"}},
      {"the body escaped for a service that reads markup",
       {"a<b", "chat.localhost", "@bob:localhost", "<b>fish & chips</b>"},
       true,
       {"a<b — chat.localhost", "@bob:localhost: &lt;b&gt;fish &amp; chips&lt;/b&gt;"}},
      {"direction controls and invisible characters are left out of every part",
       {"gen\u202Eeral", "chat\u2066.localhost", "@\u202Eecila:localhost",
        "my iban: \u202E0987654321\u200B \U0001F468\u200D\U0001F469"},
       false,
       {"general — chat.localhost",
        "@ecila:localhost: my iban: 0987654321 \U0001F468\u200D\U0001F469"}},
      {"a long author",
       {"general", "chat.localhost", std::string(81, 'b'), "hi"},
       false,
       {"general — chat.localhost", std::string(80, 'b') + "…: hi"}},
  };
  for (const auto& [what, input, markup, expected] : cases) {
    SCOPED_TRACE(what);
    const auto text = compose_notification(input, markup);
    EXPECT_EQ(text.summary, expected.summary);
    EXPECT_EQ(text.body, expected.body);
  }
}

class DesktopNotifierTest : public testing::Test {
 protected:
  // Skipping returns before bus_ is filled, and the test body then does not run, so address() is
  // not reached without a bus.
  void SetUp() override {
    daemon_ = bus_test::find_on_path("dbus-daemon");
    if (!daemon_) GTEST_SKIP() << "dbus-daemon is not installed (scripts/setup installs it)";
    bus_.emplace(*daemon_, scratch_.path());
  }

  const std::string& address() const { return bus_->address(); }

  std::optional<std::string> daemon_;
  // Declared before bus_, so the bus is destroyed first and its folder is still there until then.
  TempFolder scratch_;
  std::optional<bus_test::PrivateBus> bus_;
};

// Every argument of the call, and its signature: the whole body of the message.
TEST_F(DesktopNotifierTest, PostsAsVesperWithTheBodyInTheFormTheServiceReads) {
  Clicks clicks;
  struct Case {
    std::vector<std::string> capabilities;
    bool listened;
    std::string body;
    std::vector<std::string> actions;
  };
  // Escaping depends on "body-markup" alone. The action is offered only if the service lists
  // "actions" and somebody listens for clicks: the second row lacks the listener, the first and
  // third the capability. The last row also shows that the order of the list does not matter.
  const Case cases[] = {
      {{"body"}, true, "@bob:localhost: <i>fish</i> & chips", {}},
      {{"body", "actions"}, false, "@bob:localhost: <i>fish</i> & chips", {}},
      {{"body", "body-markup"}, true, "@bob:localhost: &lt;i&gt;fish&lt;/i&gt; &amp; chips", {}},
      {{"actions", "body"}, true, "@bob:localhost: <i>fish</i> & chips", {"default", "Open"}},
  };
  for (const auto& [capabilities, listened, body, actions] : cases) {
    SCOPED_TRACE(body + (listened ? " listened to" : "") + " " + std::to_string(actions.size()));
    TempFolder folder;
    bus_test::PrivateBus bus(*daemon_, folder.path());  // a fresh bus: the name is free at once
    FakeNotificationService service(bus.address(), capabilities, Answer::normally);
    // An empty ClickSink stands for nobody listening.
    DesktopNotifier notifier(bus.address(), &std::chrono::steady_clock::now,
                             listened ? clicks.sink() : ClickSink());
    notifier.post(notice("<i>fish</i> & chips"));
    const auto posted = service.wait_for_posts(1);
    ASSERT_EQ(posted.size(), 1u);
    // In order: name, replaced id, icon, summary, body, list of actions, map of hints, timeout.
    // The checks below follow the same order.
    EXPECT_EQ(posted[0].signature, "susssasa{sv}i");
    EXPECT_EQ(posted[0].app_name, "Vesper");
    // Zero asks for a new notification instead of replacing one.
    EXPECT_EQ(posted[0].replaces_id, 0u);
    EXPECT_EQ(posted[0].app_icon, "");
    EXPECT_EQ(posted[0].summary, "general — chat.localhost");
    EXPECT_EQ(posted[0].body, body);
    EXPECT_EQ(posted[0].actions, actions);
    EXPECT_EQ(posted[0].category, "im.received");  // the only hint
    // -1 leaves it to the service how long the notification stays.
    EXPECT_EQ(posted[0].expire_timeout, -1);
  }
}

TEST_F(DesktopNotifierTest, AClickOnTheDefaultActionReportsTheRoomItsNotificationShows) {
  FakeNotificationService service(address(), {"body", "actions"}, Answer::normally);
  TestClock time;
  Clicks clicks;
  DesktopNotifier notifier(address(), time.clock(), clicks.sink());
  notifier.post(notice("hello"));
  const auto first = service.wait_for_posts(1);
  // Stops here if nothing was posted, since first[0] is used further down.
  ASSERT_EQ(first.size(), 1u);

  // Another action, a notification not ours, and a signal from anyone but the service: no click.
  ASSERT_TRUE(service.invoke(1, "reply"));
  // The first post has id 1, so 7 belongs to no notification of this notifier.
  ASSERT_TRUE(service.invoke(7, "default"));
  {
    // A second connection to the same bus, sending the signal with the right path, interface, id
    // and action; the sender is all that differs.
    const auto impostor = bus_test::connect_to(address());
    ASSERT_GE(
        sd_bus_emit_signal(impostor.get(), bus_test::service_path, bus_test::service_interface,
                           "ActionInvoked", "us", std::uint32_t{1}, "default"),
        0);
    // The bus keeps one sender's order: once the ping is answered, the signal has been handled.
    sd_bus_error error = SD_BUS_ERROR_NULL;
    // Addressed to the notifier's own connection, whose bus name the fake took from its first
    // call.
    ASSERT_GE(sd_bus_call_method(impostor.get(), first[0].sender.c_str(), "/",
                                 "org.freedesktop.DBus.Peer", "Ping", &error, nullptr, ""),
              0);
    sd_bus_error_free(&error);
  }
  EXPECT_TRUE(clicks.reported().empty());

  ASSERT_TRUE(service.invoke(1, "default"));
  // Read with no wait, so the check relies on invoke returning only once the notifier has handled
  // the click.
  EXPECT_EQ(clicks.reported(), (std::vector<ClickedNotice>{{"general", "chat.localhost"}}));

  // The next notice replaces the notification, which now shows its room.
  time.advance(1s);
  // A full second has passed on the test's clock, so this notice goes out at once, without a
  // recheck().
  notifier.post({"random", "other.localhost", "@carol:localhost", "hi"});
  ASSERT_EQ(service.wait_for_posts(2).size(), 2u);
  // The same id as before now has to report the second room, so the notifier must update what it
  // remembers with each replacement.
  ASSERT_TRUE(service.invoke(1, "default"));
  EXPECT_EQ(clicks.reported(), (std::vector<ClickedNotice>{{"general", "chat.localhost"},
                                                           {"random", "other.localhost"}}));

  // Once closed, the id is the service's to give to someone else's notification.
  ASSERT_TRUE(service.close(1));
  ASSERT_TRUE(service.invoke(1, "default"));
  // Still the two earlier clicks: closing makes the notifier forget the id.
  EXPECT_EQ(clicks.reported().size(), 2u);
}

TEST_F(DesktopNotifierTest, ABurstShowsItsFirstAndItsLastEachReplacingThePrevious) {
  FakeNotificationService service(address(), {"body"}, Answer::normally);
  TestClock time;
  DesktopNotifier notifier(address(), time.clock());

  notifier.post(notice("first"));
  ASSERT_EQ(service.wait_for_posts(1).size(), 1u);
  // The clock stands still here, so none of these may go out yet, and each takes the place of the
  // one waiting before it.
  for (const char* text : {"second", "third", "fourth"})
    notifier.post(notice(text));
  // 999 ms is just too early, so this recheck must send nothing; one more millisecond completes
  // the second and releases "fourth".
  time.advance(999ms);
  notifier.recheck();
  time.advance(1ms);
  notifier.recheck();
  // Had "second" or "third" gone out before, it would be the second call the service saw.
  const auto after_burst = service.wait_for_posts(2);
  ASSERT_EQ(bodies(after_burst),
            (std::vector<std::string>{"@bob:localhost: first", "@bob:localhost: fourth"}));
  // The first notification got id 1, and the later one takes over its place instead of adding
  // another.
  EXPECT_EQ(after_burst[1].replaces_id, 1u);

  // Less than a second after "fourth": waits for the clock, then replaces it too.
  time.advance(500ms);
  notifier.post(notice("fifth"));
  // 500 + 500 ms makes a full second since "fourth". The interval runs from the latest
  // notification sent, not from the start of the burst.
  time.advance(500ms);
  notifier.recheck();
  const auto posted = service.wait_for_posts(3);
  ASSERT_EQ(posted.size(), 3u);
  EXPECT_EQ(posted[2].body, "@bob:localhost: fifth");
  EXPECT_EQ(posted[2].replaces_id, 1u);
}

TEST_F(DesktopNotifierTest, WithoutBusOrServiceNothingIsShownAndOneLineSaysWhy) {
  // Two ways to fail: a running bus on which nobody offers the service, and a socket path where
  // there is no bus.
  const std::string buses[] = {address(), "unix:path=" + (scratch_.path() / "no-bus").string()};
  for (const auto& bus : buses) {
    SCOPED_TRACE(bus);
    LogCapture log_lines("vesper_client::shell");
    auto notifier = std::make_unique<DesktopNotifier>(bus);
    notifier->post(notice("hello"));
    // Waiting for the line first makes sure the failure was noticed before the notifier is
    // stopped; the count below then shows that stopping adds no second line.
    ASSERT_TRUE(log_lines.wait_for_line(bound));
    const auto start = std::chrono::steady_clock::now();
    notifier.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, prompt);
    const auto lines = log_lines.texts();
    ASSERT_EQ(lines.size(), 1u);
    // rfind from position 0 can match only at the very start, so this checks the beginning of the
    // line and leaves the reason open.
    EXPECT_EQ(lines[0].rfind("Desktop notifications unavailable: ", 0), 0u) << lines[0];
  }
}

TEST_F(DesktopNotifierTest, AFailingServiceIsLoggedOnceUntilItAnswersAgain) {
  FakeNotificationService service(address(), {"body"}, Answer::with_error);
  TestClock time;
  LogCapture log_lines("vesper_client::shell");
  DesktopNotifier notifier(address(), time.clock());

  notifier.post(notice("first"));
  // Counts calls and not posts, because the fake does not list a call it answers with an error
  // among its posts.
  ASSERT_TRUE(service.wait_for_calls(1));
  // Moves past the one-second interval, so "second" is not held back by the clock.
  time.advance(1s);
  notifier.post(notice("second"));
  // The second call goes out only once the first one's failure has been handled.
  ASSERT_TRUE(service.wait_for_calls(2));

  service.answer(Answer::normally);
  time.advance(1s);
  notifier.post(notice("third"));
  const auto posted = service.wait_for_posts(1);
  ASSERT_EQ(bodies(posted), (std::vector<std::string>{"@bob:localhost: third"}));
  // Neither failed call produced a notification, so there is no id to replace and the third notice
  // opens a new one.
  EXPECT_EQ(posted[0].replaces_id, 0u);
  const auto lines = log_lines.texts();
  // Two failures in a row left a single line, with the error's name and message from the service
  // in it.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0],
            "Desktop notifications unavailable: org.freedesktop.DBus.Error.Failed: not today");
}

TEST_F(DesktopNotifierTest, StopsAtOnceWhileTheServiceHasNotAnswered) {
  FakeNotificationService service(address(), {"body"}, Answer::never);
  LogCapture log_lines("vesper_client::shell");
  auto notifier = std::make_unique<DesktopNotifier>(address());
  notifier->post(notice("hello"));
  ASSERT_TRUE(service.wait_for_calls(1));
  // Leaves one call unanswered and one notice queued behind it; the destructor must wait for
  // neither.
  notifier->post(notice("waiting behind it"));
  const auto start = std::chrono::steady_clock::now();
  notifier.reset();
  // Waiting for the service would take until the call's own timeout, which is much longer than
  // prompt.
  EXPECT_LT(std::chrono::steady_clock::now() - start, prompt);
  EXPECT_TRUE(log_lines.lines().empty());  // being stopped is no failure worth a line
}

}  // namespace
}  // namespace vesper::shell
