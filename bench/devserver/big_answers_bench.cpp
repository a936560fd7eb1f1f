// 20 stored messages of 8 MB, and 3 connections that each pipeline 12 requests for every message
// since the first and never read an answer, opened afresh every 40 s (so that some batches come
// after the server's memory of the token has lapsed and wait together for it to be checked):
// answers a connection leaves unread must count against that connection, not keep everyone else
// out, and not take the server's memory.
//
//   bench_devserver_big_answers [--seconds N] path/to/vesper-devserver [server flags...]

#include <cstdio>
#include <thread>

#include "bench/devserver/dribble_load.hpp"
#include "bench/devserver/lockout_probe.hpp"
#include "devserver/tests/threads.hpp"
#include "server/src/types/client.hpp"

using namespace vesper;
using namespace vesper::bench;
using namespace std::chrono_literals;

int main(int argc, char** argv) {
  const auto arguments = parse_bench_arguments(argc, argv);
  ServerProcess server({.command = arguments.server_command});
  Pool pool(2);
  const Member loader = sign_up(server, pool, "@loader:127.0.0.1");

  // The first member owns the server and makes the room.
  const auto executor = pool.executor();
  auto chat = devserver::testing::run_blocking(
      executor, chat::VesperChatClient::connect("127.0.0.1:" + std::to_string(server.chat_port())));
  if (!chat) return 1;
  const chat::Room room{0, "general", false, false};
  auto created = devserver::testing::run_blocking(
      executor,
      chat->create_room(rpc::current_context(), loader.server_token, loader.userid, room));
  if (!created || !*created) return 1;
  std::int64_t last_id = 0;
  for (int i = 0; i < 20; ++i) {
    chat::Message message{0, Timestamp{0, 0}, loader.user, room,
                          chat::content::Text{std::string(8'000'000, 'a' + i)}};
    auto sent = devserver::testing::run_blocking(
        executor, chat->send_message(rpc::current_context(), loader.server_token, message), 60s);
    if (!sent || !*sent) {
      std::fprintf(stderr, "storing the large messages failed\n");
      return 1;
    }
    last_id = (*sent)->id;
  }
  // A member that has caught up with the room, as a client polling since its last message is.
  KeptConnection kept(pool, server.chat_port(), sign_up(server, pool, "@kept:127.0.0.1"), last_id);

  std::string pipelined;
  for (std::uint64_t id = 1; id <= 12; ++id) {
    pipelined += request_frame(id, R"({"GetMessagesSince":{"stoken":")" + loader.server_token +
                                       R"(","userid":")" + loader.userid + R"(","id":0}})");
  }
  const DribbleLoad load({{.port = server.chat_port(),
                           .connections = 3,
                           .bytes = pipelined,
                           .at_opening = pipelined.size(),
                           .tick = 1s,
                           .renew = 40s}});
  std::this_thread::sleep_for(1s);
  const auto probed = probe(server.auth_port(), server.chat_port(), arguments.probing);
  const auto memory = server.memory();
  report("Big answers: 20 messages of 8 MB, 3 connections pipelining 12 requests for all, unread",
         probed, kept.stop(), memory, load.describe());
  return 0;
}
