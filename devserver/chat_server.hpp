#pragma once
// The VesperChat development server: members and their rights, rooms, messages and the event
// stream, with every server token checked against the authentication server.

#include <asio/any_io_executor.hpp>
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <tl/expected.hpp>
#include <vector>

#include "devserver/clock.hpp"
#include "devserver/rpc_server.hpp"
#include "server/src/types/protocol.hpp"

namespace vesper::devserver {

struct ChatServerOptions {
  ListenOptions listen{.port = 5051};
  std::optional<std::filesystem::path> data_folder;  // absent: everything in memory
  std::string server_id = "lobby";
  // The host names clients reach this server under; a server token is bound to one of them.
  std::vector<std::string> host_names{"localhost", "127.0.0.1"};
  std::string auth_address = "127.0.0.1:5052";
  std::chrono::seconds validation_cache_lifetime{30};
  Clock clock = system_clock();
};

class ChatServer {
 public:
  static tl::expected<std::unique_ptr<ChatServer>, std::string> start(
      asio::any_io_executor executor, ChatServerOptions options);

  std::uint16_t port() const;
  std::string address() const;
  // As RpcServer::stop.
  std::shared_future<void> stop();

  ~ChatServer();

  struct Parts;
  using Server = RpcServer<chat::ChatService>;
  ChatServer(std::shared_ptr<Parts> parts, std::shared_ptr<Server> server)
      : parts_(std::move(parts)), server_(std::move(server)) {}

 private:
  std::shared_ptr<Parts> parts_;  // also held by the requests still running
  std::shared_ptr<Server> server_;
};

extern template class RpcServer<chat::ChatService>;

}  // namespace vesper::devserver
