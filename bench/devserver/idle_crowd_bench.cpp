// 2000 connections to each service that never send a byte, opened at once just before the probe
// client starts: a crowd of silent connections must not keep newcomers out, not even at first.
//
//   bench_devserver_idle_crowd [--seconds N] path/to/vesper-devserver [server flags...]

#include "bench/devserver/dribble_load.hpp"
#include "bench/devserver/lockout_probe.hpp"

using namespace vesper::bench;

int main(int argc, char** argv) {
  const auto arguments = parse_bench_arguments(argc, argv);
  ServerProcess server({.command = arguments.server_command});
  Pool pool(2);
  KeptConnection kept(pool, server.chat_port(), sign_up(server, pool, "@kept:127.0.0.1"), 0);

  const auto crowd = [](std::uint16_t port) {
    return DribbleSpec{.port = port, .connections = 2000, .reopen = false};
  };
  const DribbleLoad load({crowd(server.chat_port()), crowd(server.auth_port())});
  const auto probed = probe(server.auth_port(), server.chat_port(), arguments.probing);
  const auto memory = server.memory();
  report("Idle crowd: 2000 silent connections to each service, opened at once", probed, kept.stop(),
         memory, load.describe());
  return 0;
}
