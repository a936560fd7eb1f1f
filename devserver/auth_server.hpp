#pragma once
// The VesperAuth development server: accounts with e-mailed login codes (printed on the log
// instead), account tokens, the account's chat-server list, and server-token validation for chat
// servers.

#include <asio/any_io_executor.hpp>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <tl/expected.hpp>

#include "auth/src/types/protocol.hpp"
#include "devserver/auth_operations.hpp"
#include "devserver/clock.hpp"
#include "devserver/rpc_server.hpp"

namespace vesper::devserver {

struct AuthServerOptions {
  ListenOptions listen{.port = 5052};
  std::optional<std::filesystem::path> data_folder;  // absent: everything in memory
  Clock clock = system_clock();
  LoginCodeHook on_login_code;  // also sees every code the log shows
};

class AuthServer {
 public:
  static tl::expected<std::unique_ptr<AuthServer>, std::string> start(
      asio::any_io_executor executor, AuthServerOptions options);

  std::uint16_t port() const;
  // "host:port" as clients dial it.
  std::string address() const;
  // As RpcServer::stop.
  std::shared_future<void> stop();

  ~AuthServer();

  struct Parts;
  using Server = RpcServer<auth::AuthService>;
  AuthServer(std::shared_ptr<Parts> parts, std::shared_ptr<Server> server)
      : parts_(std::move(parts)), server_(std::move(server)) {}

 private:
  std::shared_ptr<Parts> parts_;  // also held by the requests still running
  std::shared_ptr<Server> server_;
};

extern template class RpcServer<auth::AuthService>;

}  // namespace vesper::devserver
