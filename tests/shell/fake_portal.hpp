/*
 * Answers the portal's Read call for one setting and emits SettingChanged when a test asks. The
 * constructor sets up the connection, then leaves it to a thread that runs serve, so a test does
 * not touch the bus itself: it queues a change under the mutex and wakes the thread through an
 * eventfd. Calls arrive in on_call on that same thread, which counts them for wait_for_read.
 * Destruction uses the same wake-up to end the loop.
 */
#pragma once
// A stand-in for the desktop portal's settings on a test's own bus, answering the colour scheme
// it was given.

#include <poll.h>
#include <sys/eventfd.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "private_bus.hpp"

namespace vesper::shell::bus_test {

inline constexpr const char* portal_service = "org.freedesktop.portal.Desktop";
inline constexpr const char* portal_path = "/org/freedesktop/portal/desktop";
inline constexpr const char* settings_interface = "org.freedesktop.portal.Settings";
inline constexpr const char* appearance = "org.freedesktop.appearance";
inline constexpr const char* colour_scheme = "color-scheme";

// How the fake portal answers Read: the value in one variant, in a variant inside a variant (as
// older portals do), or not at all.
enum class ReadAnswer { plain, nested, never };

// The portal's settings object on its own connection and thread, which owns the portal's name.
class FakePortal {
 public:
  FakePortal(const std::string& address, std::uint32_t value, ReadAnswer answer)
      : bus_(connect_to(address)), value_(value), answer_(answer) {
    // Both steps finish before the thread starts, so once the constructor returns a client can
    // address the name; a call sent early waits on the connection until serve processes it.
    if (sd_bus_request_name(bus_.get(), portal_service, 0) < 0 ||
        sd_bus_add_object(bus_.get(), nullptr, portal_path, on_call, this) < 0) {
      throw std::runtime_error("cannot stand in for the portal");
    }
    wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    thread_ = std::thread([this] { serve(); });
  }
  FakePortal(const FakePortal&) = delete;
  FakePortal& operator=(const FakePortal&) = delete;
  ~FakePortal() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    poke();
    // The thread uses the connection, the mutex and the eventfd, so it must be gone before any of
    // them is closed or destroyed.
    thread_.join();
    ::close(wake_);
  }

  void emit_setting_changed(std::string settings_namespace, std::string key, std::uint32_t value) {
    {
      std::lock_guard lock(mutex_);
      pending_.push_back({std::move(settings_namespace), std::move(key), value});
    }
    poke();
  }

  // Returns false if no Read comes within the bound. Reads that get an error or no answer count
  // too, and the count is not reset, so later waits return at once.
  bool wait_for_read() {
    std::unique_lock lock(mutex_);
    return read_arrived_.wait_for(lock, bound, [&] { return reads_ > 0; });
  }

 private:
  struct Setting {
    std::string settings_namespace;
    std::string key;
    std::uint32_t value;
  };

  void poke() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(wake_, &one, sizeof one);
  }

  void serve() {
    for (;;) {
      // Drained fully before sleeping: messages sd-bus has already taken off the socket would not
      // make poll return.
      while (sd_bus_process(bus_.get(), nullptr) > 0) {
      }
      pollfd waiting[2] = {
          {sd_bus_get_fd(bus_.get()), static_cast<short>(sd_bus_get_events(bus_.get())), 0},
          {wake_, POLLIN, 0},
      };
      ::poll(waiting, 2, -1);
      if (waiting[1].revents == 0) continue;
      std::uint64_t count = 0;
      // Resets the counter before the queue is taken. A change queued after the swap pokes again
      // and so wakes the next poll.
      [[maybe_unused]] const auto got = ::read(wake_, &count, sizeof count);
      std::vector<Setting> settings;
      {
        std::lock_guard lock(mutex_);
        // Stopping comes first: changes still queued at that point are dropped.
        if (stopping_) return;
        settings.swap(pending_);
      }
      for (const auto& setting : settings) {
        sd_bus_emit_signal(bus_.get(), portal_path, settings_interface, "SettingChanged", "ssv",
                           setting.settings_namespace.c_str(), setting.key.c_str(), "u",
                           setting.value);
      }
    }
  }

  static int on_call(sd_bus_message* call, void* userdata, sd_bus_error* error) {
    auto& self = *static_cast<FakePortal*>(userdata);
    if (!sd_bus_message_is_method_call(call, settings_interface, "Read")) return 0;
    const char* settings_namespace = nullptr;
    const char* key = nullptr;
    if (sd_bus_message_read(call, "ss", &settings_namespace, &key) < 0) return -EINVAL;
    {
      std::lock_guard lock(self.mutex_);
      ++self.reads_;
    }
    self.read_arrived_.notify_all();
    if (std::string(settings_namespace) != appearance || std::string(key) != colour_scheme) {
      return sd_bus_error_set(error, "org.freedesktop.portal.Error.NotFound", "no such setting");
    }
    switch (self.answer_) {
      case ReadAnswer::plain:
        return sd_bus_reply_method_return(call, "v", "u", self.value_);
      case ReadAnswer::nested:
        // With a value of 1, plain answers a variant holding 1, and this answers a variant holding
        // a variant holding 1.
        return sd_bus_reply_method_return(call, "v", "v", "u", self.value_);
      case ReadAnswer::never:
        break;
    }
    // A positive result tells sd-bus the call is handled, so it sends no error of its own and the
    // caller waits until its own timeout.
    return 1;  // taken, and left unanswered
  }

  BusHandle bus_;
  // Fixed at construction: emit_setting_changed does not alter what a later Read answers.
  std::uint32_t value_;
  ReadAnswer answer_;
  int wake_ = -1;
  std::mutex mutex_;
  std::condition_variable read_arrived_;
  int reads_ = 0;
  bool stopping_ = false;
  std::vector<Setting> pending_;
  std::thread thread_;
};

}  // namespace vesper::shell::bus_test
