#pragma once
// Connections that send their bytes a few at a time, or all at once, and never read: the loads of
// the lockout benchmarks. One thread drives them all; a connection the server closes is opened
// again at its next tick, as a persistent client would.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace vesper::bench {

struct DribbleSpec {
  std::uint16_t port = 0;
  std::size_t connections = 0;
  std::string bytes{};         // what each connection sends from its opening, in order
  std::size_t at_opening = 0;  // bytes sent as soon as it is open
  std::size_t per_tick = 0;    // bytes sent at each tick after that
  std::chrono::milliseconds tick{1000};
  bool reopen = true;  // a connection the server closed is opened again at its next tick
  // When not zero, each connection is closed and opened afresh this often, as a client that
  // cannot tell that the server closed it (its answers unread hide the end of the stream).
  std::chrono::milliseconds renew{0};
};

class DribbleLoad {
 public:
  // Opens every connection and sends its first bytes before returning; the ticks of one spec's
  // connections are spread over its tick.
  explicit DribbleLoad(std::vector<DribbleSpec> specs);
  ~DribbleLoad();
  DribbleLoad(const DribbleLoad&) = delete;
  DribbleLoad& operator=(const DribbleLoad&) = delete;

  // Connections the server closed and this load opened again.
  std::size_t reopened() const { return reopened_.load(); }
  // Connections open now, as far as this side knows.
  std::size_t open() const { return open_.load(); }
  // "N connections open, M closed by the server and opened again": a line for the report.
  std::string describe() const;

 private:
  struct Connection {
    const DribbleSpec* spec = nullptr;
    int socket = -1;
    std::size_t sent = 0;
    std::chrono::steady_clock::time_point next_tick{};
    std::chrono::steady_clock::time_point opened{};
  };
  void open(Connection& connection);
  void send_some(Connection& connection, std::size_t count);
  bool closed_by_server(const Connection& connection) const;
  void drive();

  std::vector<DribbleSpec> specs_;
  std::vector<Connection> connections_;
  std::atomic<bool> stop_{false};
  std::atomic<std::size_t> reopened_{0};
  std::atomic<std::size_t> open_{0};
  std::thread driver_;
};

}  // namespace vesper::bench
