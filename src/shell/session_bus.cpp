/*
 * Opens sd-bus connections, turns their failures into text and converts sd-bus's deadline into a
 * timeout for poll.
 */
#include "src/shell/session_bus.hpp"

#include <time.h>

#include <climits>
#include <cstdint>
#include <system_error>

namespace vesper::shell {

int open_bus(const std::string& address, BusHandle& opened) {
  sd_bus* raw = nullptr;
  if (address.empty()) {
    const int result = sd_bus_open_user(&raw);
    if (result >= 0) opened.reset(raw);
    return result;
  }
  int result = sd_bus_new(&raw);
  if (result < 0) return result;
  // From here on the handle closes the connection on every early return, and `opened` changes only
  // once the start has succeeded.
  BusHandle bus(raw);
  if ((result = sd_bus_set_address(raw, address.c_str())) < 0) return result;
  // Makes sd-bus introduce itself with the Hello call that a message bus expects before any other.
  if ((result = sd_bus_set_bus_client(raw, 1)) < 0) return result;
  if ((result = sd_bus_start(raw)) < 0) return result;
  opened = std::move(bus);
  return 0;
}

std::string errno_text(int negative_errno) {
  return std::generic_category().message(-negative_errno);
}

std::string describe(const sd_bus_error& error) {
  std::string text = error.name != nullptr ? error.name : "unnamed error";
  if (error.message != nullptr && *error.message != '\0') text += std::string(": ") + error.message;
  return text;
}

// sd_bus_get_timeout gives an absolute CLOCK_MONOTONIC deadline in microseconds.
int poll_timeout_ms(sd_bus* bus) {
  std::uint64_t deadline_us = 0;
  // UINT64_MAX is sd-bus's way of saying that no timeout is pending.
  if (sd_bus_get_timeout(bus, &deadline_us) < 0 || deadline_us == UINT64_MAX) return -1;
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  const std::uint64_t now_us = static_cast<std::uint64_t>(now.tv_sec) * 1'000'000u +
                               static_cast<std::uint64_t>(now.tv_nsec) / 1000u;
  // A deadline already passed must return here, as the unsigned subtraction below would wrap to a
  // huge wait.
  if (deadline_us <= now_us) return 0;
  // Rounds up: 1500 microseconds left give 2 ms, and 1 gives 1 ms, not 0.
  const std::uint64_t wait_ms = (deadline_us - now_us + 999u) / 1000u;
  return wait_ms > static_cast<std::uint64_t>(INT_MAX) ? INT_MAX : static_cast<int>(wait_ms);
}

}  // namespace vesper::shell
