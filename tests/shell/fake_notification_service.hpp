#pragma once
// A stand-in for the desktop's notification service on a private bus: it answers as the service
// does (or with an error, or not at all) and keeps every notification posted to it. Where it
// offers actions, the test can have it invoke one or close a notification.

#include <poll.h>
#include <sys/eventfd.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "private_bus.hpp"
#include "src/shell/session_bus.hpp"

namespace vesper::shell::bus_test {

inline constexpr const char* service_name = "org.freedesktop.Notifications";
inline constexpr const char* service_path = "/org/freedesktop/Notifications";
inline constexpr const char* service_interface = "org.freedesktop.Notifications";

// One Notify call as the service received it.
struct Posted {
  std::string app_name;
  std::uint32_t replaces_id = 0;
  std::string app_icon;
  std::string summary;
  std::string body;
  std::vector<std::string> actions;
  std::string category;
  std::int32_t expire_timeout = 0;
  std::string signature;  // of the whole call
  std::string sender;     // the poster's unique name
};

// How the fake service answers: as a service does, with an error for every call, or not at all.
enum class Answer { normally, with_error, never };

// The notification service's object on its own connection and thread, which owns the service's
// name. It numbers notifications from 1 and keeps a replaced one's number, as the protocol asks.
class FakeNotificationService {
 public:
  FakeNotificationService(const std::string& address, std::vector<std::string> capabilities,
                          Answer answer)
      : bus_(bus_test::connect_to(address)),
        capabilities_(std::move(capabilities)),
        answer_(answer) {
    if (sd_bus_request_name(bus_.get(), service_name, 0) < 0 ||
        sd_bus_add_object(bus_.get(), nullptr, service_path, on_call, this) < 0) {
      throw std::runtime_error("cannot stand in for the notification service");
    }
    wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    thread_ = std::thread([this] { serve(); });
  }
  FakeNotificationService(const FakeNotificationService&) = delete;
  FakeNotificationService& operator=(const FakeNotificationService&) = delete;
  ~FakeNotificationService() {
    stopping_ = true;
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(wake_, &one, sizeof one);
    thread_.join();
    ::close(wake_);
  }

  void answer(Answer answer) { answer_ = answer; }

  // Emits ActionInvoked as a click on notification `id` does, and returns once the poster of the
  // last notification has handled it (its answer to a ping sent after the signal has come).
  bool invoke(std::uint32_t id, std::string action) {
    return emit([id, action = std::move(action)](sd_bus* bus) {
      return sd_bus_emit_signal(bus, service_path, service_interface, "ActionInvoked", "us", id,
                                action.c_str());
    });
  }
  // Emits NotificationClosed (reason 2: dismissed by the user), as invoke does.
  bool close(std::uint32_t id) {
    return emit([id](sd_bus* bus) {
      return sd_bus_emit_signal(bus, service_path, service_interface, "NotificationClosed", "uu",
                                id, std::uint32_t{2});
    });
  }

  // Waits until `count` calls of any method have arrived.
  bool wait_for_calls(int count) {
    std::unique_lock lock(mutex_);
    return arrived_.wait_for(lock, bound, [&] { return calls_ >= count; });
  }
  std::vector<Posted> wait_for_posts(std::size_t count) {
    std::unique_lock lock(mutex_);
    arrived_.wait_for(lock, bound, [&] { return posted_.size() >= count; });
    return posted_;
  }

 private:
  using Emission = std::function<int(sd_bus*)>;

  bool emit(Emission emission) {
    std::unique_lock lock(mutex_);
    emissions_.push_back(std::move(emission));
    const int wanted = ++emissions_asked_;
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(wake_, &one, sizeof one);
    return arrived_.wait_for(lock, bound, [&] { return emissions_settled_ >= wanted; }) &&
           emissions_failed_ == 0;
  }

  // On the service's thread: the bus delivers one sender's messages to a receiver in order, so
  // the ping's answer comes once the poster has handled the signal.
  void run_emissions() {
    std::vector<Emission> emissions;
    std::string client;
    {
      std::lock_guard lock(mutex_);
      emissions.swap(emissions_);
      client = client_;
    }
    for (const auto& emission : emissions) {
      int result = emission(bus_.get());
      if (result >= 0) {
        result = sd_bus_call_method_async(bus_.get(), nullptr, client.c_str(), "/",
                                          "org.freedesktop.DBus.Peer", "Ping", on_pinged, this, "");
      }
      if (result < 0) {
        std::lock_guard lock(mutex_);
        ++emissions_failed_;
        ++emissions_settled_;
        arrived_.notify_all();
      }
    }
  }

  static int on_pinged(sd_bus_message* answer, void* userdata, sd_bus_error*) {
    auto& self = *static_cast<FakeNotificationService*>(userdata);
    std::lock_guard lock(self.mutex_);
    if (sd_bus_message_is_method_error(answer, nullptr)) ++self.emissions_failed_;
    ++self.emissions_settled_;
    self.arrived_.notify_all();
    return 0;
  }

  void serve() {
    while (!stopping_) {
      run_emissions();
      while (sd_bus_process(bus_.get(), nullptr) > 0) {
      }
      pollfd waiting[2] = {
          {sd_bus_get_fd(bus_.get()), static_cast<short>(sd_bus_get_events(bus_.get())), 0},
          {wake_, POLLIN, 0},
      };
      ::poll(waiting, 2, -1);
      std::uint64_t count = 0;
      [[maybe_unused]] const auto got = ::read(wake_, &count, sizeof count);
    }
  }

  static int on_call(sd_bus_message* call, void* userdata, sd_bus_error* error) {
    auto& self = *static_cast<FakeNotificationService*>(userdata);
    const bool capabilities =
        sd_bus_message_is_method_call(call, service_interface, "GetCapabilities") > 0;
    const bool notify = sd_bus_message_is_method_call(call, service_interface, "Notify") > 0;
    if (!capabilities && !notify) return 0;
    // Read once: the test may change it as soon as it has counted this call.
    const Answer answer = self.answer_;
    std::optional<Posted> posted;
    if (notify) {
      posted = read_notify(call);
      if (!posted) return -EINVAL;
    }
    std::uint32_t id = 0;
    {
      std::lock_guard lock(self.mutex_);
      ++self.calls_;
      if (posted) self.client_ = posted->sender;
      if (posted && answer == Answer::normally) {
        id = posted->replaces_id != 0 ? posted->replaces_id : ++self.last_id_;
        self.posted_.push_back(*posted);
      }
    }
    self.arrived_.notify_all();
    switch (answer) {
      case Answer::normally:
        break;
      case Answer::with_error:
        return sd_bus_error_set(error, "org.freedesktop.DBus.Error.Failed", "not today");
      case Answer::never:
        return 1;  // taken, and left unanswered
    }
    if (notify) return sd_bus_reply_method_return(call, "u", id);
    sd_bus_message* reply = nullptr;
    int result = sd_bus_message_new_method_return(call, &reply);
    if (result >= 0) {
      std::vector<const char*> names;
      for (const auto& capability : self.capabilities_)
        names.push_back(capability.c_str());
      names.push_back(nullptr);
      result = sd_bus_message_append_strv(reply, const_cast<char**>(names.data()));
    }
    if (result >= 0) result = sd_bus_send(nullptr, reply, nullptr);
    sd_bus_message_unref(reply);
    return result;
  }

  // "susssasa{sv}i"
  static std::optional<Posted> read_notify(sd_bus_message* call) {
    Posted posted;
    posted.signature = sd_bus_message_get_signature(call, 1);
    posted.sender = sd_bus_message_get_sender(call);
    const char *app_name, *app_icon, *summary, *body;
    if (sd_bus_message_read(call, "susss", &app_name, &posted.replaces_id, &app_icon, &summary,
                            &body) < 0) {
      return std::nullopt;
    }
    posted.app_name = app_name;
    posted.app_icon = app_icon;
    posted.summary = summary;
    posted.body = body;
    char** actions = nullptr;
    if (sd_bus_message_read_strv(call, &actions) < 0) return std::nullopt;
    for (char** action = actions; action != nullptr && *action != nullptr; ++action) {
      posted.actions.emplace_back(*action);
      std::free(*action);
    }
    std::free(actions);
    if (sd_bus_message_enter_container(call, SD_BUS_TYPE_ARRAY, "{sv}") < 0) return std::nullopt;
    while (sd_bus_message_enter_container(call, SD_BUS_TYPE_DICT_ENTRY, "sv") > 0) {
      const char* key = nullptr;
      if (sd_bus_message_read(call, "s", &key) < 0) return std::nullopt;
      const char* value = nullptr;
      if (std::string(key) == "category" && sd_bus_message_read(call, "v", "s", &value) >= 0) {
        posted.category = value;
      } else if (sd_bus_message_skip(call, "v") < 0) {
        return std::nullopt;
      }
      sd_bus_message_exit_container(call);
    }
    sd_bus_message_exit_container(call);
    if (sd_bus_message_read(call, "i", &posted.expire_timeout) < 0) return std::nullopt;
    return posted;
  }

  BusHandle bus_;
  std::vector<std::string> capabilities_;
  std::atomic<Answer> answer_;
  int wake_ = -1;
  std::atomic<bool> stopping_ = false;
  std::mutex mutex_;
  std::condition_variable arrived_;
  int calls_ = 0;
  std::uint32_t last_id_ = 0;
  std::vector<Posted> posted_;
  std::string client_;  // who posted the last notification
  std::vector<Emission> emissions_;
  int emissions_asked_ = 0;
  int emissions_settled_ = 0;
  int emissions_failed_ = 0;
  std::thread thread_;
};

}  // namespace vesper::shell::bus_test
