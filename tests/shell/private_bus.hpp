/*
 * Starts a bus daemon for one test and offers helpers to find its program and connect to it.
 * PrivateBus writes a configuration into the given folder, spawns the daemon with it and reads the
 * address the daemon prints to a pipe. That address is what connect_to takes. The daemon lives as
 * long as the object, so clients should be done with the bus before it is destroyed.
 */
#pragma once
// A message bus of a test's own, with no services to start on demand, so that nothing on the
// machine answers in a fake service's place.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "src/shell/session_bus.hpp"

extern char** environ;

namespace vesper::shell::bus_test {

// Long enough for any wait a test makes on another thread.
inline constexpr std::chrono::seconds bound{10};

// Gives the first executable match in PATH order, or nothing. Empty entries are skipped: "/a::/b"
// tries /a and then /b, not the current folder.
inline std::optional<std::string> find_on_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::istringstream folders(path != nullptr ? path : "/usr/bin:/bin");
  for (std::string folder; std::getline(folders, folder, ':');) {
    const std::string candidate = folder + "/" + name;
    if (!folder.empty() && ::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

inline BusHandle connect_to(const std::string& address) {
  BusHandle bus;
  if (open_bus(address, bus) < 0) throw std::runtime_error("cannot connect to " + address);
  return bus;
}

class PrivateBus {
 public:
  PrivateBus(const std::string& daemon, const std::filesystem::path& folder) {
    const auto config = folder / "bus.conf";
    // The stream is a temporary, so the file is closed and complete at the end of this statement,
    // before the daemon reads it.
    std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus "
                             "Configuration 1.0//EN\"\n"
                             " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                             "<busconfig>\n"
                             "  <type>session</type>\n"
                          << "  <listen>unix:dir=" << folder.string() << "</listen>\n"
                          << "  <auth>EXTERNAL</auth>\n"
                             "  <policy context=\"default\">\n"
                             "    <allow send_destination=\"*\"/>\n"
                             "    <allow eavesdrop=\"true\"/>\n"
                             "    <allow own=\"*\"/>\n"
                             "  </policy>\n"
                             "</busconfig>\n";
    int ends[2];
    // Close-on-exec keeps both ends out of the spawned program; the copy made at descriptor 3 is
    // the one it inherits, matching --print-address=3.
    if (::pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], 3);
    // Quiet: as root it warns on every start that it may not raise its descriptor limit.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const std::string config_argument = "--config-file=" + config.string();
    // With --nofork the spawned process is the daemon itself, so pid_ is the one to kill. The
    // strings must outlive the spawn, as argv points into them.
    std::vector<std::string> arguments = {daemon, config_argument, "--nofork", "--nopidfile",
                                          "--print-address=3"};
    std::vector<char*> argv;
    for (auto& argument : arguments)
      argv.push_back(argument.data());
    argv.push_back(nullptr);
    const int spawned =
        ::posix_spawn(&pid_, daemon.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(ends[1]);
    if (spawned != 0) {
      ::close(ends[0]);
      throw std::runtime_error("cannot start " + daemon);
    }
    // The parent's write end is closed by now, so a daemon that exits early gives end of file here
    // instead of a wait for the whole bound.
    address_ = read_line(ends[0]);
    ::close(ends[0]);
    if (address_.empty()) throw std::runtime_error("the bus did not print its address");
  }
  // A copy would kill and reap the same process a second time.
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;
  ~PrivateBus() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }

  const std::string& address() const { return address_; }

 private:
  // Returns the text before the first newline, or an empty string if the deadline or end of file
  // comes first. The address may arrive in pieces, so reads are joined until a newline appears.
  static std::string read_line(int descriptor) {
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (text.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      pollfd waiting{descriptor, POLLIN, 0};
      // Waits in slices of 100 ms so that the loop looks at the deadline even when nothing is
      // written.
      if (::poll(&waiting, 1, 100) <= 0) continue;
      char buffer[256];
      const auto got = ::read(descriptor, buffer, sizeof buffer);
      if (got <= 0) break;
      text.append(buffer, static_cast<std::size_t>(got));
    }
    const auto end = text.find('\n');
    return end == std::string::npos ? std::string() : text.substr(0, end);
  }

  pid_t pid_ = -1;
  std::string address_;
};

}  // namespace vesper::shell::bus_test
