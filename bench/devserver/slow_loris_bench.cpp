// 300 slow-loris connections to each service: each sends the header of a frame of the largest
// size the server takes, then half of them dribble its payload one byte a second and the other
// half stop after 1000 bytes. A frame that is never finished must not hold room that newcomers
// need.
//
//   bench_devserver_slow_loris [--seconds N] path/to/vesper-devserver [server flags...]

#include <thread>

#include "bench/devserver/dribble_load.hpp"
#include "bench/devserver/lockout_probe.hpp"

using namespace vesper::bench;
using namespace std::chrono_literals;

int main(int argc, char** argv) {
  const auto arguments = parse_bench_arguments(argc, argv);
  ServerProcess server({.command = arguments.server_command});
  Pool pool(2);
  KeptConnection kept(pool, server.chat_port(), sign_up(server, pool, "@kept:127.0.0.1"), 0);

  // The header of a 16 MiB frame, the largest the server takes by default, and blanks for its
  // payload.
  const std::string header("\x01\x00\x00\x00", 4);
  const std::string dribbled = header + std::string(16 * 1024 * 1024, ' ');
  const std::string stopped = header + std::string(1000, ' ');
  std::vector<DribbleSpec> specs;
  for (const std::uint16_t port : {server.chat_port(), server.auth_port()}) {
    specs.push_back({.port = port,
                     .connections = 150,
                     .bytes = dribbled,
                     .at_opening = header.size(),
                     .per_tick = 1,
                     .tick = 1s});
    specs.push_back({.port = port,
                     .connections = 150,
                     .bytes = stopped,
                     .at_opening = stopped.size(),
                     .tick = 1s});
  }
  const DribbleLoad load(std::move(specs));
  std::this_thread::sleep_for(1s);
  const auto probed = probe(server.auth_port(), server.chat_port(), arguments.probing);
  const auto memory = server.memory();
  report("Slow loris: 300 unfinished 16 MiB frames to each service, half dribbled", probed,
         kept.stop(), memory, load.describe());
  return 0;
}
