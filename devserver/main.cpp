// vesper-devserver: VesperAuth and VesperChat on this machine, for trying the client and for
// integration tests.

#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include <asio/io_context.hpp>
#include <asio/signal_set.hpp>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "devserver/auth_server.hpp"
#include "devserver/chat_server.hpp"
#include "devserver/command_line.hpp"
#include "devserver/data_folder.hpp"
#include "shared/log.hpp"

namespace {

using namespace vesper::devserver;

void install_log() {
  const char* no_color = std::getenv("NO_COLOR");
  // An empty NO_COLOR counts as not set.
  const auto mode =
      no_color && no_color[0] != '\0' ? spdlog::color_mode::never : spdlog::color_mode::automatic;
  auto sink = std::make_shared<spdlog::sinks::stdout_color_sink_mt>(mode);
  auto logger = std::make_shared<spdlog::logger>("vesper_devserver", sink);
  // The pattern writes a literal Z after the time, so the logger must format in UTC; with local
  // time the stamps would be wrong.
  logger->set_pattern("%Y-%m-%dT%H:%M:%S.%fZ %^%l%$ %n: %v", spdlog::pattern_time_type::utc);
  logger->set_level(spdlog::level::info);
  // Flushing at the lowest level logged puts each line out at once, so none waits in a buffer if
  // the process is killed.
  logger->flush_on(spdlog::level::info);
  spdlog::set_default_logger(logger);
  // The chat server's calls to the authentication server would fill the log with a line per
  // step of every token check; their failures are still logged.
  vesper::log::get("vesper_rpc::client")->set_level(spdlog::level::warn);
}

// The address a local client dials to reach a server listening on `listen_address`.
std::string local_address(const std::string& listen_address, std::uint16_t port) {
  std::string host = listen_address;
  // The wildcard addresses mean every interface when listening but name no host to dial, so they
  // become the loopback address of the same family. For example, "::" with port 5052 turns into
  // "::1" and then "[::1]:5052".
  if (host == "0.0.0.0") host = "127.0.0.1";
  if (host == "::") host = "::1";
  // An IPv6 address needs brackets, or its own colons would run into the one before the port.
  if (host.find(':') != std::string::npos) host = "[" + host + "]";
  return host + ":" + std::to_string(port);
}

}  // namespace

// Runs in a fixed order: command line, log, data folder, servers, signal handler, threads. Returns
// 2 for a bad command line, 1 when no data folder is found or a server does not start, and 0
// otherwise.
int main(int argc, char** argv) {
  auto line = parse_command_line(argc, argv);
  if (!line) {
    // Printed directly, because the log is installed only after the command line is accepted; help
    // and version also leave before that, so their output stays plain.
    std::fprintf(stderr,
                 "vesper-devserver: %s (usage: vesper-devserver [options]; --help lists them)\n",
                 line.error().c_str());
    return 2;
  }
  if (line->show_help) {
    std::fputs(usage_text, stdout);
    return 0;
  }
  if (line->show_version) {
    std::printf("vesper-devserver %s\n", VESPER_VERSION);
    return 0;
  }
  install_log();
  const auto log = vesper::log::get("vesper_devserver");

  // Stays empty with in_memory, and both servers are handed it in that state.
  std::optional<std::filesystem::path> data_folder;
  if (!line->in_memory) {
    if (line->data_folder) {
      data_folder = line->data_folder;
    } else if (auto folder = default_data_folder()) {
      data_folder = *folder;
    } else {
      log->error("{}", folder.error());
      return 1;
    }
    log->info("Keeping data in {}", data_folder->string());
  }

  // Declared before the servers, which run on its executor, so that it is destroyed after them.
  asio::io_context io;
  ListenOptions listen;
  listen.address = line->listen_address;
  listen.max_payload = line->max_frame_bytes;
  listen.max_requests_in_flight = line->max_requests_in_flight;
  listen.max_unsent_bytes = line->max_unsent_bytes;
  listen.max_buffered_bytes = line->max_buffered_bytes;
  // One budget for both services: the bound is on what the process holds.
  listen.budget = std::make_shared<ByteBudget>(line->max_buffered_bytes);
  // Fractions of a second are kept to the millisecond: 1.5 becomes 1500. Zero stays zero, which
  // ListenOptions takes as never closing.
  listen.idle_timeout = std::chrono::milliseconds(
      static_cast<std::int64_t>(std::llround(line->idle_timeout_seconds * 1000)));
  listen.max_connections = line->max_connections;

  std::unique_ptr<AuthServer> auth_server;
  if (line->run_auth) {
    AuthServerOptions options;
    options.listen = listen;
    options.listen.port = line->auth_port;
    options.data_folder = data_folder;
    auto started = AuthServer::start(io.get_executor(), std::move(options));
    if (!started) {
      log->error("VesperAuth did not start: {}", started.error());
      return 1;
    }
    auth_server = std::move(*started);
    log->info("VesperAuth listening on {}", auth_server->address());
  }

  std::unique_ptr<ChatServer> chat_server;
  if (line->run_chat) {
    ChatServerOptions options;
    options.listen = listen;
    options.listen.port = line->chat_port;
    options.data_folder = data_folder;
    options.server_id = line->server_id;
    options.host_names = line->host_names;
    // An address given on the command line wins, then the authentication server started above,
    // then the default. The port is asked of the running server, since a configured port of 0
    // means that a free one is picked; this is why that server starts first.
    options.auth_address = line->auth_address ? *line->auth_address
                           : auth_server ? local_address(line->listen_address, auth_server->port())
                                         : "127.0.0.1:5052";
    auto started = ChatServer::start(io.get_executor(), options);
    if (!started) {
      log->error("VesperChat did not start: {}", started.error());
      return 1;
    }
    chat_server = std::move(*started);
    log->info("VesperChat listening on {} (server id \"{}\", tokens checked with {})",
              chat_server->address(), line->server_id, options.auth_address);
  }

  asio::signal_set signals(io, SIGINT, SIGTERM);
  // Capturing locals by reference works because main() does not leave their scope until every
  // thread has returned from run().
  signals.async_wait([&](std::error_code error, int) {
    if (error) return;
    log->info("Shutting down");
    if (auth_server) auth_server->stop();
    if (chat_server) chat_server->stop();
    // Makes run() return in every thread without waiting for work still queued.
    io.stop();
  });

  std::vector<std::thread> workers;
  // Counts from 1 because the main thread serves too: 4 threads means 3 workers here, and 0 or 1
  // means none.
  for (unsigned i = 1; i < line->threads; ++i)
    workers.emplace_back([&io] { io.run(); });
  io.run();
  // Destroying a std::thread that is still joinable ends the program, and the workers use io until
  // they return.
  for (auto& worker : workers)
    worker.join();
  return 0;
}
