#pragma once
// The servers of Fast history's benchmarks: one process (forked before the caller starts any
// thread) runs the development authentication server and two development chat servers on
// loopback, in memory. One chat server holds a long history in its room "general" (texts from the
// message corpus), the other an empty room of the same name; each is joined by an account of its
// own, "@full:127.0.0.1" and "@empty:127.0.0.1".

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>

namespace vesper::bench {

struct HistoryAccount {
  std::string username;
  std::string token;
};

class HistoryServers {
 public:
  // Waits until the history is in place; absent when the servers did not start.
  static std::optional<HistoryServers> start(std::size_t message_count);
  HistoryServers(HistoryServers&& other) noexcept;
  HistoryServers& operator=(HistoryServers&&) = delete;
  ~HistoryServers();  // ends the servers' process

  const std::string& auth_address() const { return auth_address_; }  // "127.0.0.1:port"
  const HistoryAccount& full() const { return full_; }
  const HistoryAccount& empty() const { return empty_; }

 private:
  HistoryServers() = default;
  pid_t process_ = -1;
  std::string auth_address_;
  HistoryAccount full_;
  HistoryAccount empty_;
};

}  // namespace vesper::bench
