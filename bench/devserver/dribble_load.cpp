#include "dribble_load.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

#include "bench/devserver/server_process.hpp"

namespace vesper::bench {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

DribbleLoad::DribbleLoad(std::vector<DribbleSpec> specs) : specs_(std::move(specs)) {
  const auto now = Clock::now();
  for (const auto& spec : specs_) {
    for (std::size_t i = 0; i < spec.connections; ++i) {
      connections_.push_back(
          {.spec = &spec, .next_tick = now + spec.tick * (i + 1) / spec.connections});
    }
  }
  for (auto& connection : connections_)
    open(connection);
  driver_ = std::thread([this] { drive(); });
}

DribbleLoad::~DribbleLoad() {
  stop_ = true;
  driver_.join();
  for (auto& connection : connections_) {
    if (connection.socket >= 0) ::close(connection.socket);
  }
}

std::string DribbleLoad::describe() const {
  return std::to_string(open()) + " of " + std::to_string(connections_.size()) +
         " load connections open at the end; " + std::to_string(reopened()) +
         " closed and opened again";
}

void DribbleLoad::open(Connection& connection) {
  connection.socket = dial(connection.spec->port, false);
  connection.sent = 0;
  connection.opened = Clock::now();
  if (connection.socket < 0) return;
  ++open_;
  send_some(connection, connection.spec->at_opening);
}

void DribbleLoad::send_some(Connection& connection, std::size_t count) {
  const auto& bytes = connection.spec->bytes;
  count = std::min(count, bytes.size() - connection.sent);
  while (count > 0 && connection.socket >= 0) {
    const ssize_t sent =
        ::send(connection.socket, bytes.data() + connection.sent, count, MSG_NOSIGNAL);
    // A full socket buffer or a closed connection: the rest waits for the next tick.
    if (sent <= 0) return;
    connection.sent += static_cast<std::size_t>(sent);
    count -= static_cast<std::size_t>(sent);
  }
}

bool DribbleLoad::closed_by_server(const Connection& connection) const {
  // The end of the stream shows even behind answers this side never reads.
  pollfd watched{connection.socket, POLLRDHUP, 0};
  return ::poll(&watched, 1, 0) > 0 && (watched.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

void DribbleLoad::drive() {
  while (!stop_) {
    const auto now = Clock::now();
    auto next = now + 100ms;
    for (auto& connection : connections_) {
      if (connection.next_tick <= now) {
        const auto& spec = *connection.spec;
        connection.next_tick += spec.tick;
        const bool due = spec.renew > 0ms && now - connection.opened >= spec.renew;
        if (connection.socket >= 0 && (due || closed_by_server(connection))) {
          ::close(connection.socket);
          connection.socket = -1;
          --open_;
        }
        if (connection.socket >= 0) {
          send_some(connection, spec.per_tick);
        } else if (spec.reopen) {
          open(connection);
          if (connection.socket >= 0) ++reopened_;
        }
      }
      next = std::min(next, connection.next_tick);
    }
    std::this_thread::sleep_until(next);
  }
}

}  // namespace vesper::bench
