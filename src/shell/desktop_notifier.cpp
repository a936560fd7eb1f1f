#include "src/shell/desktop_notifier.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <utf8proc.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <map>
#include <utility>

#include "shared/log.hpp"
#include "src/shell/session_bus.hpp"
#include "src/ui/format_characters.hpp"

namespace vesper::shell {
namespace {

constexpr const char* service_name = "org.freedesktop.Notifications";
constexpr const char* service_path = "/org/freedesktop/Notifications";
constexpr const char* service_interface = "org.freedesktop.Notifications";
constexpr const char* app_name = "Vesper";

// Parts longer than this (in characters as the eye counts them) end in "…".
constexpr std::size_t name_length = 80;
constexpr std::size_t text_length = 160;

// A service answers at once or not at all; a hung one must not hold up later notices for long.
constexpr std::uint64_t call_timeout_us = 5'000'000;

enum class Lines { one, many };

// Valid UTF-8 of at most `limit` grapheme clusters, cut at a cluster's start. D-Bus refuses a text
// that is not UTF-8, and a NUL would end it early.
std::string clean(std::string_view text, std::size_t limit, Lines lines) {
  std::string out;
  const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  const auto size = static_cast<utf8proc_ssize_t>(text.size());
  std::size_t clusters = 0;
  utf8proc_int32_t previous = -1;
  utf8proc_int32_t state = 0;
  for (utf8proc_ssize_t at = 0; at < size;) {
    utf8proc_int32_t code_point = 0;
    const auto length = utf8proc_iterate(bytes + at, size - at, &code_point);
    if (length < 0) {
      code_point = 0xFFFD;
      at += 1;
    } else {
      at += length;
    }
    const auto category = utf8proc_category(code_point);
    if (category == UTF8PROC_CATEGORY_CC && !(lines == Lines::many && code_point == '\n')) {
      code_point = ' ';
    }
    if (previous < 0 || utf8proc_grapheme_break_stateful(previous, code_point, &state)) {
      if (++clusters > limit) {
        out += "…";
        return out;
      }
    }
    previous = code_point;
    utf8proc_uint8_t encoded[4];
    const auto encoded_length = utf8proc_encode_char(code_point, encoded);
    out.append(reinterpret_cast<const char*>(encoded), static_cast<std::size_t>(encoded_length));
  }
  return out;
}

std::string escape_markup(std::string_view text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

void log_unavailable(const std::string& reason) {
  log::get("vesper_client::shell")->info("Desktop notifications unavailable: {}", reason);
}

int milliseconds_until(std::chrono::steady_clock::time_point deadline,
                       std::chrono::steady_clock::time_point now) {
  if (deadline <= now) return 0;
  const auto wait = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
  return wait > INT_MAX ? INT_MAX : static_cast<int>(wait);
}

// The notifier thread's side of the bus: opens it at the first notice, asks once what the service
// can show, and keeps at most one call in flight so that each notice knows the id of the one it
// replaces. Where the service offers actions, it remembers which notice each of its notifications
// shows until the service closes it, so that a click names the room.
class NotificationPoster {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;

  NotificationPoster(std::string bus_address, const ClickSink& clicks)
      : bus_address_(std::move(bus_address)), clicks_(clicks) {}

  sd_bus* bus() const { return bus_.get(); }

  // Whether a notice may go now, and if not, from when on (absent: once the call in flight ends).
  bool may_post(TimePoint now) const {
    return !in_flight_ && (!last_posted_ || now >= *last_posted_ + DesktopNotifier::spacing);
  }
  std::optional<TimePoint> next_allowed() const {
    if (in_flight_ || !last_posted_) return std::nullopt;
    return *last_posted_ + DesktopNotifier::spacing;
  }

  // False once the bus cannot be used at all; the reason has been logged.
  bool post(NewMessageNotice notice, TimePoint now) {
    last_posted_ = now;
    if (!bus_) {
      const int opened = open_bus(bus_address_, bus_);
      if (opened < 0) {
        log_unavailable("cannot connect to the session bus: " + errno_text(opened));
        return false;
      }
    }
    if (!body_markup_) {
      held_ = std::move(notice);
      return ask_capabilities();
    }
    return notify(notice);
  }

  // Handles whatever the bus has ready; false once the connection failed (logged).
  bool process() {
    if (!bus_) return true;
    for (;;) {
      const int result = sd_bus_process(bus_.get(), nullptr);
      if (result < 0) {
        log_unavailable("the session bus connection failed: " + errno_text(result));
        return false;
      }
      if (failed_) return false;
      if (result == 0) return true;
    }
  }

 private:
  bool ask_capabilities() {
    return call("GetCapabilities", on_capabilities, [](sd_bus_message*) { return 0; });
  }

  bool watch_clicks() {
    const auto watch = [&](const char* member, sd_bus_message_handler_t handler) {
      // The bus owns the match (no slot), and drops it with the connection.
      const int result =
          sd_bus_match_signal_async(bus_.get(), nullptr, nullptr, service_path, service_interface,
                                    member, handler, nullptr, this);
      if (result < 0) {
        log::get("vesper_client::shell")
            ->info("Desktop notifications cannot be clicked: {}", errno_text(result));
      }
      return result >= 0;
    };
    return watch("ActionInvoked", on_action_invoked) &&
           watch("NotificationClosed", on_notification_closed);
  }

  bool notify(const NewMessageNotice& notice) {
    const auto text = compose_notification(notice, *body_markup_);
    const std::uint32_t replaces = shown_id_;
    if (actions_) sent_ = ClickedNotice{notice.room, notice.server};
    return call("Notify", on_notified, [&](sd_bus_message* message) {
      int result = sd_bus_message_append(message, "susss", app_name, replaces, "",
                                         text.summary.c_str(), text.body.c_str());
      if (result < 0) return result;
      // Where actions are offered, the default one is what a click on the notification invokes.
      result = actions_ ? sd_bus_message_append(message, "as", 2, "default", "Open")
                        : sd_bus_message_append(message, "as", 0);
      if (result < 0) return result;
      // The standard category for a received instant message; no other hints.
      if ((result = sd_bus_message_append(message, "a{sv}", 1, "category", "s", "im.received")) <
          0) {
        return result;
      }
      return sd_bus_message_append(message, "i", std::int32_t{-1});  // the service's own timeout
    });
  }

  template <class Arguments>
  bool call(const char* method, sd_bus_message_handler_t answered, Arguments append) {
    sd_bus_message* raw = nullptr;
    int result = sd_bus_message_new_method_call(bus_.get(), &raw, service_name, service_path,
                                                service_interface, method);
    if (result >= 0) result = append(raw);
    if (result >= 0)
      result = sd_bus_call_async(bus_.get(), nullptr, raw, answered, this, call_timeout_us);
    sd_bus_message_unref(raw);
    if (result < 0) {
      log_unavailable(std::string("cannot call ") + method + ": " + errno_text(result));
      return false;
    }
    in_flight_ = true;
    return true;
  }

  // A failure is logged once until a notification gets through again.
  void answered_with(const sd_bus_error* error) {
    in_flight_ = false;
    if (error == nullptr) {
      unavailable_logged_ = false;
      return;
    }
    shown_id_ = 0;  // a service started later knows nothing of ours
    shown_.clear();
    if (!unavailable_logged_) log_unavailable(describe(*error));
    unavailable_logged_ = true;
  }

  static int on_capabilities(sd_bus_message* answer, void* userdata, sd_bus_error*) {
    auto& self = *static_cast<NotificationPoster*>(userdata);
    auto notice = std::exchange(self.held_, std::nullopt);
    if (const sd_bus_error* error = sd_bus_message_get_error(answer)) {
      self.answered_with(error);
      return 0;
    }
    self.in_flight_ = false;
    bool markup = false;
    bool actions = false;
    if (sd_bus_message_enter_container(answer, SD_BUS_TYPE_ARRAY, "s") > 0) {
      const char* capability = nullptr;
      while (sd_bus_message_read_basic(answer, SD_BUS_TYPE_STRING, &capability) > 0) {
        if (std::strcmp(capability, "body-markup") == 0) markup = true;
        if (std::strcmp(capability, "actions") == 0) actions = true;
      }
    }
    self.body_markup_ = markup;
    // Asked for before the first Notify goes out, so the bus routes every click on it to us.
    self.actions_ = actions && self.clicks_ && self.watch_clicks();
    if (notice && !self.notify(*notice)) self.failed_ = true;
    return 0;
  }

  static int on_notified(sd_bus_message* answer, void* userdata, sd_bus_error*) {
    auto& self = *static_cast<NotificationPoster*>(userdata);
    const sd_bus_error* error = sd_bus_message_get_error(answer);
    std::uint32_t id = 0;
    auto sent = std::exchange(self.sent_, std::nullopt);
    if (error == nullptr && sd_bus_message_read_basic(answer, SD_BUS_TYPE_UINT32, &id) > 0) {
      self.shown_id_ = id;
      if (sent) self.remember(answer, id, std::move(*sent));
    }
    self.answered_with(error);
    return 0;
  }

  // Ids are the service's: another service that took over the name numbers its own.
  void remember(sd_bus_message* answer, std::uint32_t id, ClickedNotice notice) {
    const char* sender = sd_bus_message_get_sender(answer);
    const std::string owner = sender != nullptr ? sender : "";
    if (owner != service_owner_) {
      shown_.clear();
      service_owner_ = owner;
    }
    shown_[id] = std::move(notice);
  }

  // Whether a signal comes from the service that numbered our notifications, and about which.
  const ClickedNotice* ours(sd_bus_message* signal, std::uint32_t id) const {
    const char* sender = sd_bus_message_get_sender(signal);
    if (sender == nullptr || service_owner_ != sender) return nullptr;
    const auto shown = shown_.find(id);
    return shown == shown_.end() ? nullptr : &shown->second;
  }

  static int on_action_invoked(sd_bus_message* signal, void* userdata, sd_bus_error*) {
    auto& self = *static_cast<NotificationPoster*>(userdata);
    std::uint32_t id = 0;
    const char* action = nullptr;
    if (sd_bus_message_read(signal, "us", &id, &action) < 0) return 0;
    if (std::strcmp(action, "default") != 0) return 0;
    if (const ClickedNotice* notice = self.ours(signal, id)) self.clicks_(*notice);
    return 0;
  }

  static int on_notification_closed(sd_bus_message* signal, void* userdata, sd_bus_error*) {
    auto& self = *static_cast<NotificationPoster*>(userdata);
    std::uint32_t id = 0;
    std::uint32_t reason = 0;
    if (sd_bus_message_read(signal, "uu", &id, &reason) < 0) return 0;
    if (self.ours(signal, id) != nullptr) self.shown_.erase(id);
    return 0;
  }

  std::string bus_address_;
  const ClickSink& clicks_;
  std::optional<bool> body_markup_;    // unknown until the service has said
  bool actions_ = false;               // the service offers them, and clicks are listened to
  std::optional<ClickedNotice> sent_;  // what the Notify in flight shows, with actions
  std::map<std::uint32_t, ClickedNotice> shown_;  // by the service's id, until it closes it
  std::string service_owner_;             // the unique name of the service that numbered them
  std::optional<NewMessageNotice> held_;  // while its service's capabilities are asked
  std::optional<TimePoint> last_posted_;
  std::uint32_t shown_id_ = 0;  // the notification the next one replaces; 0 for none
  bool in_flight_ = false;
  bool unavailable_logged_ = false;
  bool failed_ = false;
  BusHandle bus_;  // last, so it closes before the state its callbacks use goes
};

}  // namespace

// Each part without the direction controls and invisible format characters that would let one
// part reorder another or pass for something else: a notice has no marks to show them as.
NotificationText compose_notification(const NewMessageNotice& notice, bool body_markup) {
  const auto part = [](std::string_view text, std::size_t limit, Lines lines) {
    return ui::without_format_characters(clean(text, limit, lines));
  };
  NotificationText text;
  text.summary = part(notice.room, name_length, Lines::one) + " — " +
                 part(notice.server, name_length, Lines::one);
  text.body = part(notice.author, name_length, Lines::one) + ": " +
              part(notice.text, text_length, Lines::many);
  if (body_markup) text.body = escape_markup(text.body);
  return text;
}

DesktopNotifier::DesktopNotifier(std::string bus_address, Clock clock, ClickSink clicks)
    : clock_(std::move(clock)), clicks_(std::move(clicks)) {
  wake_descriptor_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake_descriptor_ < 0) {
    log_unavailable("cannot create the wake-up signal: " + errno_text(-errno));
    return;
  }
  thread_ = std::thread([this, address = std::move(bus_address)] { run(address); });
}

DesktopNotifier::~DesktopNotifier() {
  if (thread_.joinable()) {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    poke();
    thread_.join();
  }
  if (wake_descriptor_ >= 0) ::close(wake_descriptor_);
}

void DesktopNotifier::post(NewMessageNotice notice) {
  {
    std::lock_guard lock(mutex_);
    waiting_ = std::move(notice);
  }
  poke();
}

void DesktopNotifier::recheck() {
  poke();
}

void DesktopNotifier::poke() {
  if (wake_descriptor_ < 0) return;
  const std::uint64_t one = 1;
  [[maybe_unused]] const auto written = ::write(wake_descriptor_, &one, sizeof one);
}

// One poll waits on the bus, the next notice's time and the wake-up signal together, so neither a
// pending call nor a waiting notice holds up the stop.
void DesktopNotifier::run(const std::string& bus_address) {
  NotificationPoster poster(bus_address, clicks_);
  for (;;) {
    if (!poster.process()) return;

    std::optional<NewMessageNotice> due;
    std::optional<std::chrono::steady_clock::time_point> deadline;
    const auto now = clock_();
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
      if (waiting_ && poster.may_post(now)) {
        due = std::exchange(waiting_, std::nullopt);
      } else if (waiting_) {
        deadline = poster.next_allowed();
      }
    }
    if (due) {
      if (!poster.post(std::move(*due), now)) return;
      continue;  // the call goes out with the next processing
    }

    pollfd waiting[2] = {{wake_descriptor_, POLLIN, 0}, {-1, 0, 0}};
    int timeout = deadline ? milliseconds_until(*deadline, now) : -1;
    if (sd_bus* bus = poster.bus()) {
      const int events = sd_bus_get_events(bus);
      if (events < 0) {
        log_unavailable("the session bus connection failed: " + errno_text(events));
        return;
      }
      waiting[1] = {sd_bus_get_fd(bus), static_cast<short>(events), 0};
      const int bus_timeout = poll_timeout_ms(bus);
      if (bus_timeout >= 0) timeout = timeout < 0 ? bus_timeout : std::min(timeout, bus_timeout);
    }
    if (::poll(waiting, 2, timeout) < 0 && errno != EINTR) {
      log_unavailable("waiting on the session bus failed: " + errno_text(-errno));
      return;
    }
    if (waiting[0].revents != 0) {
      std::uint64_t count = 0;
      [[maybe_unused]] const auto got = ::read(wake_descriptor_, &count, sizeof count);
    }
  }
}

}  // namespace vesper::shell
