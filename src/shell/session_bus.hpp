#pragma once
// What every D-Bus client of the shell needs: a connection that closes without flushing, opened
// to the user's session bus or to a given address, driven by hand from one poll, and the texts of
// its failures for the log.

#include <systemd/sd-bus.h>

#include <memory>
#include <string>

namespace vesper::shell {

// Closing without flushing: a flush could wait on a bus that no longer reads, and nothing queued
// on a connection matters once its owner stops.
struct BusCloser {
  void operator()(sd_bus* bus) const { sd_bus_close_unref(bus); }
};
using BusHandle = std::unique_ptr<sd_bus, BusCloser>;

// address: empty means the user's session bus; otherwise a D-Bus address such as
// "unix:path=/run/user/1000/bus". Returns 0 or a negative errno.
int open_bus(const std::string& address, BusHandle& opened);

std::string errno_text(int negative_errno);
std::string describe(const sd_bus_error& error);

// How long a poll may wait before sd-bus has a timeout to handle: relative milliseconds, rounded
// up so the loop does not spin just short of the deadline, or -1 for no deadline.
int poll_timeout_ms(sd_bus* bus);

}  // namespace vesper::shell
