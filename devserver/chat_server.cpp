/*
 * Assembles a chat server from a ChatStore, the operations on it and a token validator, and puts
 * an RPC listener in front of them. Each request goes through handle, which first settles who is
 * calling, waiting on the validator if there is a token claim, and then hands back a function that
 * makes the answer later. The server object, the handler and the requests in progress share the
 * parts, which live until the last holder lets go.
 */
#include "devserver/chat_server.hpp"

#include "devserver/chat_operations.hpp"
#include "devserver/rpc_server_impl.hpp"
#include "devserver/token_validator.hpp"

namespace vesper::devserver {

template class RpcServer<chat::ChatService>;

// Members are initialised in declaration order and operations is built from *store, so store has
// to stay first.
struct ChatServer::Parts {
  std::unique_ptr<ChatStore> store;
  ChatOperations operations;
  std::shared_ptr<TokenValidator> validator;

  Parts(std::unique_ptr<ChatStore> opened, asio::any_io_executor executor,
        const ChatServerOptions& options)
      : store(std::move(opened)),
        operations(*store, options.server_id, options.clock),
        validator(std::make_shared<TokenValidator>(
            std::move(executor),
            ValidatorOptions{options.auth_address, options.server_id, options.host_names,
                             options.validation_cache_lifetime, std::chrono::seconds(5),
                             options.clock})) {}
};

namespace {

// Checking the token may wait for the authentication server; the answer, which may be large, is
// made once the connection has room for it.
asio::awaitable<ChatServer::Server::MakeAnswer> handle(std::shared_ptr<ChatServer::Parts> parts,
                                                       chat::VesperChatRequest request) {
  Caller caller;
  if (auto claim = parts->operations.claim(request)) {
    caller = co_await parts->validator->identify(std::move(*claim));
  }
  // This function runs after the coroutine has ended, so it owns the request and caller and holds
  // a share of the parts.
  co_return [parts, request = std::move(request), caller = std::move(caller)] {
    return parts->operations.answer(request, caller);
  };
}

}  // namespace

tl::expected<std::unique_ptr<ChatServer>, std::string> ChatServer::start(
    asio::any_io_executor executor, ChatServerOptions options) {
  if (options.host_names.empty()) {
    return tl::unexpected(std::string("a chat server needs at least one host name"));
  }
  // Opened before listening, so a bad server id or folder fails without taking the port.
  auto store = ChatStore::open(options.data_folder, options.server_id);
  if (!store) return tl::unexpected(store.error());
  auto parts = std::make_shared<Parts>(std::move(*store), executor, options);
  // The handler owns the parts, so a request still running when the server is dropped finds its
  // store intact.
  auto server = Server::listen(
      executor, options.listen, "VesperChat",
      [parts](chat::VesperChatRequest request) { return handle(parts, std::move(request)); });
  if (!server) return tl::unexpected(server.error());
  // The configured port may be 0, so the bound one is read back, and the validator has it before
  // start.
  parts->validator->set_port((*server)->endpoint().port());
  (*server)->start();
  return std::make_unique<ChatServer>(std::move(parts), std::move(*server));
}

std::uint16_t ChatServer::port() const {
  return server_->endpoint().port();
}

std::string ChatServer::address() const {
  const auto endpoint = server_->endpoint();
  return endpoint.address().to_string() + ":" + std::to_string(endpoint.port());
}

std::shared_future<void> ChatServer::stop() {
  return server_->stop();
}

// Begins the stop and drops the future without waiting on it.
ChatServer::~ChatServer() {
  (void)stop();
}

}  // namespace vesper::devserver
