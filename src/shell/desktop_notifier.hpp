#pragma once
// Desktop notifications of new messages through the desktop's notification service
// (org.freedesktop.Notifications on the session bus), posted from a thread of its own so that the
// window never waits on D-Bus.

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace vesper::shell {

// A new message as its notification tells it.
struct NewMessageNotice {
  std::string room;
  std::string server;
  std::string author;
  std::string text;
};

// The notification's summary and body as sent.
struct NotificationText {
  std::string summary;  // the room and the server
  std::string body;     // the author and the start of the text
  bool operator==(const NotificationText&) const = default;
};

// Long parts end in "…" at a character boundary; bytes that are not UTF-8 become U+FFFD and
// control characters spaces (line breaks stay in the text). body_markup: the service reads the
// body as its markup, so the message's own "<", ">" and "&" are escaped.
NotificationText compose_notification(const NewMessageNotice& notice, bool body_markup);

// The notification of a new message in `room` of the server `server` was clicked.
struct ClickedNotice {
  std::string room;
  std::string server;
  bool operator==(const ClickedNotice&) const = default;
};
// Called on the notifier's thread, so it must not wait.
using ClickSink = std::function<void(ClickedNotice)>;

// Posts at most one notification a second: one posted sooner waits, and a newer one replaces the
// one waiting. Each replaces the previous one on the desktop where the service allows. With no
// bus or no service nothing is shown, and one info line says why. Where the service offers
// actions, each notification has a default one, and clicking it reports the notice's room and
// server to `clicks`.
class DesktopNotifier {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  static constexpr std::chrono::seconds spacing{1};

  // bus_address: empty means the user's session bus, which is opened at the first notice.
  // clock: the time the spacing is measured in; it must be callable from any thread.
  // clicks: where clicks go (empty: nowhere, and no notification offers an action).
  explicit DesktopNotifier(std::string bus_address, Clock clock = &std::chrono::steady_clock::now,
                           ClickSink clicks = {});
  DesktopNotifier(const DesktopNotifier&) = delete;
  DesktopNotifier& operator=(const DesktopNotifier&) = delete;
  // Stops the thread at once, also while a call to the service is still unanswered; a notice
  // still waiting is dropped.
  ~DesktopNotifier();

  // Never waits on the bus.
  void post(NewMessageNotice notice);

  // For a clock other than the steady clock: it has moved, so a waiting notice may be due.
  void recheck();

 private:
  void run(const std::string& bus_address);
  void poke();

  Clock clock_;
  ClickSink clicks_;  // used on the thread only
  std::mutex mutex_;
  std::optional<NewMessageNotice> waiting_;
  bool stopping_ = false;
  int wake_descriptor_ = -1;  // an eventfd: readable after a post, a recheck or the stop
  std::thread thread_;
};

}  // namespace vesper::shell
