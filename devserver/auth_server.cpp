/*
 * Brings up the authentication server and ties its lifetime to the state its requests use.
 * Starting opens the store, builds the operations over it and then listens; a failure to open or
 * listen comes back as an error text. Each request runs as a coroutine that shares ownership of
 * that state.
 */
#include "devserver/auth_server.hpp"

#include "devserver/rpc_server_impl.hpp"

namespace vesper::devserver {

// Pairs with the extern declaration in the header, so the template's code is generated here once.
template class RpcServer<auth::AuthService>;

// Member order matters: the operations refer to the store and codes, so they are built last and
// destroyed first.
struct AuthServer::Parts {
  std::unique_ptr<AuthStore> store;
  LoginCodes codes;
  AuthOperations operations;

  Parts(std::unique_ptr<AuthStore> opened, const AuthServerOptions& options)
      : store(std::move(opened)),
        codes(options.clock),
        operations(*store, codes, options.on_login_code) {}
};

namespace {

asio::awaitable<auth::VesperAuthResponse> handle(std::shared_ptr<AuthServer::Parts> parts,
                                                 auth::VesperAuthRequest request) {
  co_return parts->operations.answer(request);
}

}  // namespace

tl::expected<std::unique_ptr<AuthServer>, std::string> AuthServer::start(
    asio::any_io_executor executor, AuthServerOptions options) {
  auto store = AuthStore::open(options.data_folder);
  if (!store) return tl::unexpected(store.error());
  auto parts = std::make_shared<Parts>(std::move(*store), options);
  // The handler owns the parts, so a request still running when the server is dropped finds its
  // store intact.
  auto server = Server::listen(
      executor, options.listen, "VesperAuth",
      [parts](auth::VesperAuthRequest request) { return handle(parts, std::move(request)); });
  if (!server) return tl::unexpected(server.error());
  (*server)->start();
  return std::make_unique<AuthServer>(std::move(parts), std::move(*server));
}

std::uint16_t AuthServer::port() const {
  return server_->endpoint().port();
}

std::string AuthServer::address() const {
  const auto endpoint = server_->endpoint();
  return endpoint.address().to_string() + ":" + std::to_string(endpoint.port());
}

std::shared_future<void> AuthServer::stop() {
  return server_->stop();
}

// Starts the stop without waiting for its future.
AuthServer::~AuthServer() {
  (void)stop();
}

}  // namespace vesper::devserver
