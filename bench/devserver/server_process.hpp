#pragma once
// The development server binary as the load benchmarks run it: a child process of its own with
// the descriptor limit desktops start programs with, its memory read from /proc, and plain
// blocking sockets and hand-written frames to load it with.

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vesper::bench {

// A request frame with id `id` and the service request `message` (its JSON), whose deadline is
// 60 s.
std::string request_frame(std::uint64_t id, const std::string& message);
// A 4-byte big-endian length and `payload`.
std::string frame(const std::string& payload);

// A TCP connection to 127.0.0.1:`port`, or -1; `blocking` false sets O_NONBLOCK once connected.
int dial(std::uint16_t port, bool blocking);
// A port that was free a moment ago.
std::uint16_t free_port();
// Lifts this process's descriptor limit to its hard limit, for loads of thousands of sockets.
void raise_descriptor_limit();

struct Memory {
  double resident_mib = 0;
  double peak_mib = 0;  // the most it was resident at any time (VmHWM)
};

class ServerProcess {
 public:
  struct Options {
    std::vector<std::string> command{};  // the binary and any flags of the caller's
    bool auth = true;
    bool chat = true;
    bool in_memory = false;     // otherwise a fresh data folder, removed at the end
    std::string auth_server{};  // for a chat server alone: the authentication server it asks
  };

  // Starts the server and waits until every service it runs takes connections; ends the
  // benchmark (status 1) when it does not.
  explicit ServerProcess(Options options);
  ~ServerProcess();
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  std::uint16_t auth_port() const { return auth_port_; }
  std::uint16_t chat_port() const { return chat_port_; }
  Memory memory() const;

  // The login code the server printed last for `username`, waiting for the line up to `bound`.
  std::optional<std::uint32_t> login_code(const std::string& username,
                                          std::chrono::seconds bound = std::chrono::seconds(10));

 private:
  void read_log(int from);

  pid_t pid_ = -1;
  std::uint16_t auth_port_ = 0;
  std::uint16_t chat_port_ = 0;
  std::optional<std::filesystem::path> data_folder_;
  std::thread log_reader_;
  std::mutex codes_mutex_;
  std::condition_variable code_arrived_;
  std::map<std::string, std::uint32_t> codes_;
};

}  // namespace vesper::bench
