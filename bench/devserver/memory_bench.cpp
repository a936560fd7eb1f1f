// The development server's memory and availability under three loads that used to take it down:
// connections each holding most of a 16 MiB frame, connections pipelining large requests without
// reading the answers, and a crowd of idle connections. Starts the server binary given on the
// command line afresh for each load and prints its peak resident memory, and whether a newcomer
// is still answered.
//
//   bench_devserver_memory path/to/vesper-devserver [extra server flags...]

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/devserver/server_process.hpp"

namespace {

using namespace vesper::bench;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Whether a new connection's GetInfo is answered within `bound`, and after how long.
std::optional<double> newcomer_answered(const ServerProcess& server, Clock::duration bound) {
  const auto start = Clock::now();
  const std::string get_info = request_frame(1, R"({"GetInfo":{}})");
  while (Clock::now() - start < bound) {
    const int socket = dial(server.chat_port(), true);
    if (socket >= 0) {
      timeval wait{0, 500000};
      ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
      char answer[256];
      if (::send(socket, get_info.data(), get_info.size(), MSG_NOSIGNAL) > 0 &&
          ::recv(socket, answer, sizeof answer, 0) > 4) {
        ::close(socket);
        return std::chrono::duration<double>(Clock::now() - start).count();
      }
      ::close(socket);
    }
    std::this_thread::sleep_for(200ms);
  }
  return std::nullopt;
}

// Sends each connection's bytes without ever reading, until all is sent or nothing moves for a
// while (the server has stopped reading, or closed the connection).
void push_until_stalled(std::vector<int>& sockets, const std::string& bytes) {
  std::vector<std::size_t> sent(sockets.size(), 0);
  auto last_progress = Clock::now();
  while (Clock::now() - last_progress < 2s) {
    bool moved = false, left = false;
    for (std::size_t i = 0; i < sockets.size(); ++i) {
      if (sockets[i] < 0 || sent[i] == bytes.size()) continue;
      left = true;
      const ssize_t count =
          ::send(sockets[i], bytes.data() + sent[i],
                 std::min<std::size_t>(bytes.size() - sent[i], 1 << 20), MSG_NOSIGNAL);
      if (count > 0) {
        sent[i] += static_cast<std::size_t>(count);
        moved = true;
      } else if (count < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
        ::close(sockets[i]);
        sockets[i] = -1;
      }
    }
    if (!left) break;
    if (moved) {
      last_progress = Clock::now();
    } else {
      std::this_thread::sleep_for(5ms);
    }
  }
}

void report(const char* load, const ServerProcess& server, std::size_t open, std::size_t total) {
  const auto [now, peak] = server.memory();
  const auto answered = newcomer_answered(server, 15s);
  std::printf("%-44s resident %7.1f MiB, peak %7.1f MiB; %4zu of %4zu still open; newcomer %s\n",
              load, now, peak, open, total,
              answered ? ("answered after " + std::to_string(*answered) + " s").c_str()
                       : "not answered within 15 s");
}

std::size_t still_open(const std::vector<int>& sockets) {
  std::size_t open = 0;
  for (const int socket : sockets) {
    if (socket < 0) continue;
    char byte;
    const ssize_t count = ::recv(socket, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    // Answers waiting to be read, or nothing yet: open. End of stream or a reset: closed.
    if (count > 0 || (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))) ++open;
  }
  return open;
}

void close_all(std::vector<int>& sockets) {
  for (int& socket : sockets) {
    if (socket >= 0) ::close(socket);
    socket = -1;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s path/to/vesper-devserver [server flags...]\n", argv[0]);
    return 2;
  }
  // The chat server alone, in memory, asking an authentication server that is not there.
  const ServerProcess::Options options{.command = std::vector<std::string>(argv + 1, argv + argc),
                                       .auth = false,
                                       .in_memory = true,
                                       .auth_server = "127.0.0.1:9"};
  raise_descriptor_limit();

  {
    // 50 connections, each 15 MiB into a frame that announces 16 MiB.
    const ServerProcess server(options);
    std::vector<int> sockets;
    for (int i = 0; i < 50; ++i)
      sockets.push_back(dial(server.chat_port(), false));
    const std::uint32_t announced = 16 * 1024 * 1024;
    std::string bytes{static_cast<char>(announced >> 24), static_cast<char>(announced >> 16),
                      static_cast<char>(announced >> 8), static_cast<char>(announced)};
    bytes.append(15 * 1024 * 1024, ' ');
    push_until_stalled(sockets, bytes);
    report("50 connections holding 15 of a 16 MiB frame", server, still_open(sockets), 50);
    close_all(sockets);
  }
  {
    // 20 connections pipelining 1 MiB echo requests, never reading an answer.
    const ServerProcess server(options);
    std::vector<int> sockets;
    for (int i = 0; i < 20; ++i)
      sockets.push_back(dial(server.chat_port(), false));
    std::string bytes;
    const std::string name(1024 * 1024, 'x');
    for (std::uint64_t id = 1; id <= 200; ++id)
      bytes += request_frame(id, R"({"Test":{"name":")" + name + R"("}})");
    push_until_stalled(sockets, bytes);
    report("20 connections pipelining, never reading", server, still_open(sockets), 20);
    close_all(sockets);
  }
  {
    // 2000 connections that never send a byte.
    const ServerProcess server(options);
    std::vector<int> sockets;
    for (int i = 0; i < 2000; ++i)
      sockets.push_back(dial(server.chat_port(), false));
    std::this_thread::sleep_for(1s);
    report("2000 idle connections", server, still_open(sockets), 2000);
    close_all(sockets);
  }
  return 0;
}
