// 260 connections to each service, each sending a request one byte every 5 s, against a probe
// client and a long-kept connection: a connection that trickles bytes without ever finishing a
// frame must not keep newcomers out.
//
//   bench_devserver_trickle [--seconds N] path/to/vesper-devserver [server flags...]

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

  const auto trickle = [](std::uint16_t port, const std::string& message) {
    return DribbleSpec{.port = port,
                       .connections = 260,
                       .bytes = request_frame(1, message),
                       .at_opening = 1,
                       .per_tick = 1,
                       .tick = 5s};
  };
  const DribbleLoad load({trickle(server.chat_port(), R"({"GetInfo":{}})"),
                          trickle(server.auth_port(), R"({"Test":{"name":"trickle"}})")});
  std::this_thread::sleep_for(1s);
  const auto probed = probe(server.auth_port(), server.chat_port(), arguments.probing);
  const auto memory = server.memory();
  report("Trickle: 260 connections to each service, one byte every 5 s", probed, kept.stop(),
         memory, load.describe());
  return 0;
}
