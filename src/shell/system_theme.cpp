#include "src/shell/system_theme.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <utility>

#include "shared/log.hpp"
#include "src/shell/session_bus.hpp"

namespace vesper::shell {
namespace {

constexpr const char* portal_service = "org.freedesktop.portal.Desktop";
constexpr const char* portal_path = "/org/freedesktop/portal/desktop";
constexpr const char* settings_interface = "org.freedesktop.portal.Settings";
constexpr const char* appearance_namespace = "org.freedesktop.appearance";
constexpr const char* colour_scheme_key = "color-scheme";

// The portal documents values beyond 2 as unknown, to be treated as no preference.
ColourScheme scheme_from_portal(std::uint32_t value) {
  switch (value) {
    case 1:
      return ColourScheme::prefer_dark;
    case 2:
      return ColourScheme::prefer_light;
    default:
      return ColourScheme::no_preference;
  }
}

// The setting at the message's read position. Read answers a variant that older portals wrap in
// a second variant; SettingChanged carries a single one. Anything but a uint32 inside is no answer.
std::optional<ColourScheme> read_scheme(sd_bus_message* message) {
  for (int variants = 0;; ++variants) {
    char type = 0;
    const char* contents = nullptr;
    if (sd_bus_message_peek_type(message, &type, &contents) <= 0) return std::nullopt;
    if (type == SD_BUS_TYPE_UINT32) {
      std::uint32_t value = 0;
      if (sd_bus_message_read_basic(message, SD_BUS_TYPE_UINT32, &value) <= 0) return std::nullopt;
      return scheme_from_portal(value);
    }
    if (type != SD_BUS_TYPE_VARIANT || variants == 2) return std::nullopt;
    if (sd_bus_message_enter_container(message, SD_BUS_TYPE_VARIANT, contents) <= 0) {
      return std::nullopt;
    }
  }
}

// One connection to the bus, driven by hand so that a single poll waits on the bus and on the
// watcher's stop signal together: a pending call never holds up the window's shutdown.
class PortalFollower {
 public:
  PortalFollower(int stop_descriptor, std::function<void(ColourScheme)> publish)
      : stop_descriptor_(stop_descriptor), publish_(std::move(publish)) {}

  // Returns why the preference cannot be followed, or absent once told to stop.
  std::optional<std::string> run(const std::string& bus_address) {
    BusHandle bus;
    int result = open_bus(bus_address, bus);
    if (result < 0) return "cannot connect to the session bus: " + errno_text(result);

    // Subscribing before reading: the broker handles both in order, so a change the portal makes
    // after answering cannot slip between the two. Only the portal's own signals count.
    result = sd_bus_match_signal_async(bus.get(), nullptr, portal_service, portal_path,
                                       settings_interface, "SettingChanged", on_setting_changed,
                                       on_match_installed, this);
    if (result < 0) return "cannot follow the portal's changes: " + errno_text(result);
    result = sd_bus_call_method_async(bus.get(), nullptr, portal_service, portal_path,
                                      settings_interface, "Read", on_read_answer, this, "ss",
                                      appearance_namespace, colour_scheme_key);
    if (result < 0) return "cannot ask the portal: " + errno_text(result);

    while (!failure_) {
      result = sd_bus_process(bus.get(), nullptr);
      if (result < 0) return "the session bus connection failed: " + errno_text(result);
      if (result > 0) continue;  // more may be queued; poll only once nothing is left

      const int events = sd_bus_get_events(bus.get());
      if (events < 0) return "the session bus connection failed: " + errno_text(events);
      pollfd waiting[2] = {
          {sd_bus_get_fd(bus.get()), static_cast<short>(events), 0},
          {stop_descriptor_, POLLIN, 0},
      };
      if (::poll(waiting, 2, poll_timeout_ms(bus.get())) < 0 && errno != EINTR) {
        return "waiting on the session bus failed: " + errno_text(-errno);
      }
      if (waiting[1].revents != 0) return std::nullopt;
    }
    return failure_;
  }

 private:
  static int on_read_answer(sd_bus_message* answer, void* userdata, sd_bus_error*) {
    auto& self = *static_cast<PortalFollower*>(userdata);
    if (const sd_bus_error* error = sd_bus_message_get_error(answer)) {
      self.failure_ = "the portal gave no colour scheme: " + describe(*error);
    } else if (const auto scheme = read_scheme(answer)) {
      self.publish_(*scheme);
    } else {
      self.failure_ = "the portal's colour scheme is not a number";
    }
    return 0;
  }

  static int on_setting_changed(sd_bus_message* signal, void* userdata, sd_bus_error*) {
    auto& self = *static_cast<PortalFollower*>(userdata);
    const char* settings_namespace = nullptr;
    const char* key = nullptr;
    if (sd_bus_message_read(signal, "ss", &settings_namespace, &key) <= 0) return 0;
    if (std::strcmp(settings_namespace, appearance_namespace) != 0 ||
        std::strcmp(key, colour_scheme_key) != 0) {
      return 0;
    }
    if (const auto scheme = read_scheme(signal)) self.publish_(*scheme);
    return 0;
  }

  static int on_match_installed(sd_bus_message* reply, void* userdata, sd_bus_error*) {
    auto& self = *static_cast<PortalFollower*>(userdata);
    if (const sd_bus_error* error = sd_bus_message_get_error(reply)) {
      self.failure_ = "cannot follow the portal's changes: " + describe(*error);
    }
    return 0;
  }

  int stop_descriptor_;
  std::function<void(ColourScheme)> publish_;
  std::optional<std::string> failure_;
};

void log_unavailable(const std::string& reason) {
  log::get("vesper_client::shell")
      ->info("Desktop colour-scheme preference unavailable: {}", reason);
}

}  // namespace

SystemThemeWatcher::SystemThemeWatcher(std::string bus_address, std::function<void()> changed)
    : changed_(std::move(changed)) {
  stop_descriptor_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (stop_descriptor_ < 0) {
    log_unavailable("cannot create the stop signal: " + errno_text(-errno));
    return;
  }
  thread_ = std::thread([this, address = std::move(bus_address)] { follow(address); });
}

SystemThemeWatcher::~SystemThemeWatcher() {
  if (thread_.joinable()) {
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(stop_descriptor_, &one, sizeof one);
    thread_.join();
  }
  if (stop_descriptor_ >= 0) ::close(stop_descriptor_);
}

std::optional<ColourScheme> SystemThemeWatcher::current() const {
  std::lock_guard lock(mutex_);
  return current_;
}

void SystemThemeWatcher::follow(const std::string& bus_address) {
  PortalFollower follower(stop_descriptor_, [this](ColourScheme scheme) { publish(scheme); });
  if (const auto failure = follower.run(bus_address)) log_unavailable(*failure);
}

void SystemThemeWatcher::publish(ColourScheme scheme) {
  {
    std::lock_guard lock(mutex_);
    if (current_ == scheme) return;
    current_ = scheme;
  }
  if (changed_) changed_();
}

}  // namespace vesper::shell
