#pragma once
// The desktop's light or dark preference, as the XDG desktop portal's settings publish it, followed
// on a thread of its own so the window never waits on D-Bus.

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace vesper::shell {

enum class ColourScheme { no_preference, prefer_dark, prefer_light };

// Reads "color-scheme" in the portal's "org.freedesktop.appearance" settings once, then keeps
// following it through the portal's SettingChanged signal. With no bus, no portal, or an error,
// the preference stays unknown and the thread ends after one info line.
class SystemThemeWatcher {
 public:
  // bus_address: empty means the user's session bus; otherwise a D-Bus address such as
  // "unix:path=/run/user/1000/bus". `changed` is called from the watcher's thread whenever
  // current() changes.
  SystemThemeWatcher(std::string bus_address, std::function<void()> changed);
  SystemThemeWatcher(const SystemThemeWatcher&) = delete;
  SystemThemeWatcher& operator=(const SystemThemeWatcher&) = delete;
  // Stops the thread at once, also while a call to the portal is still unanswered.
  ~SystemThemeWatcher();

  // Absent while unknown or when the desktop offers no preference through the portal.
  std::optional<ColourScheme> current() const;

 private:
  void follow(const std::string& bus_address);
  void publish(ColourScheme scheme);

  std::function<void()> changed_;
  mutable std::mutex mutex_;
  std::optional<ColourScheme> current_;
  int stop_descriptor_ = -1;  // an eventfd: readable once the watcher is being destroyed
  std::thread thread_;
};

}  // namespace vesper::shell
