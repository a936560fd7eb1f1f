#pragma once
// Servers for the frame-step tests on 127.0.0.1, port 0: the development servers in memory, and a
// scripted chat server whose answers a test decides. Both run on their own threads; the test
// prepares accounts and data through plain blocking calls.

#include <asio/co_spawn.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "auth/src/types/client.hpp"
#include "devserver/auth_server.hpp"
#include "devserver/chat_server.hpp"
#include "devserver/tests/harness.hpp"
#include "rpc/envelope.hpp"
#include "server/src/types/client.hpp"
#include "shared/stoken.hpp"

namespace vesper::testing_support {

using devserver::testing::run_blocking;

template <class T>
T succeeded(rpc::Operation<tl::expected<T, ErrorCode>> operation) {
  if (!operation) throw std::runtime_error("call failed: " + rpc::to_string(operation.error()));
  if (!*operation)
    throw std::runtime_error(std::string("refused: ") + std::string(to_string(operation->error())));
  if constexpr (!std::is_void_v<T>) return std::move(**operation);
}

// Server-side threads running their own io_context until destroyed.
using ServerThreads = devserver::testing::ServerLoop;

// The authentication and chat development servers, in memory.
class DevServers {
 public:
  template <class T>
  T run_blocking(asio::awaitable<T> task) {
    return testing_support::run_blocking(client_threads_.executor(), std::move(task));
  }

  DevServers() {
    devserver::AuthServerOptions auth_options;
    auth_options.listen.port = 0;
    auth_options.on_login_code = [this](const std::string& username, std::uint32_t code) {
      std::lock_guard lock(mutex_);
      codes_[username] = code;
    };
    auto auth = devserver::AuthServer::start(threads_.executor(), auth_options);
    if (!auth) throw std::runtime_error(auth.error());
    auth_ = std::move(*auth);

    devserver::ChatServerOptions chat_options;
    chat_options.listen.port = 0;
    chat_options.server_id = "lobby";
    chat_options.auth_address = auth_->address();
    auto chat = devserver::ChatServer::start(threads_.executor(), chat_options);
    if (!chat) throw std::runtime_error(chat.error());
    chat_ = std::move(*chat);
  }
  ~DevServers() {
    chat_.reset();
    auth_.reset();
  }

  std::uint16_t auth_port() const { return auth_->port(); }
  std::uint16_t chat_port() const { return chat_->port(); }
  std::string auth_address() const { return "127.0.0.1:" + std::to_string(auth_port()); }
  std::string chat_address() const { return "127.0.0.1:" + std::to_string(chat_port()); }

  std::uint32_t last_code(const std::string& username) {
    std::lock_guard lock(mutex_);
    return codes_.at(username);
  }

  // Creates the account "@name:127.0.0.1" and signs it in; returns the account token.
  std::string sign_up(const std::string& name) {
    const auto username = user_id(name);
    const auto auth = connect_auth();
    succeeded(run_blocking(
        auth.create_account_flow(rpc::current_context(), username, name + "@example.com")));
    return succeeded(run_blocking(
        auth.finish_login_flow(rpc::current_context(), username, last_code(username))));
  }
  static std::string user_id(const std::string& name) { return "@" + name + ":127.0.0.1"; }

  // Lists the chat server on the account, as the add-server dialog's job does.
  void add_chat_server(const std::string& name, const std::string& token) {
    succeeded(run_blocking(connect_auth().add_server(rpc::current_context(), user_id(name), token,
                                                     "127.0.0.1", chat_port())));
  }

  std::string server_token(const std::string& token) const {
    return stoken(token, "lobby", "127.0.0.1", chat_port());
  }

  // Joins the chat server outside the client under test.
  void join_chat(const std::string& name, const std::string& token) {
    succeeded(run_blocking(
        connect_chat().join_server(rpc::current_context(), server_token(token), user_id(name))));
  }

  void create_room(const std::string& name, const std::string& token, const std::string& roomid) {
    succeeded(run_blocking(connect_chat().create_room(rpc::current_context(), server_token(token),
                                                      user_id(name),
                                                      chat::Room{.id = 0, .roomid = roomid})));
  }

  chat::Message send_message(const std::string& name, const std::string& token,
                             const std::string& roomid, const std::string& text) {
    const auto client = connect_chat();
    const auto author =
        succeeded(run_blocking(client.get_user(rpc::current_context(), user_id(name))));
    chat::Message message{.id = 0,
                          .timestamp = current_time(),
                          .user = author,
                          .room = chat::Room{.id = 0, .roomid = roomid},
                          .data = chat::content::Text{text}};
    return succeeded(
        run_blocking(client.send_message(rpc::current_context(), server_token(token), message)));
  }

  void leave_chat(const std::string& name, const std::string& token) {
    succeeded(run_blocking(
        connect_chat().leave_server(rpc::current_context(), server_token(token), user_id(name))));
  }

  auth::VesperAuthClient connect_auth() {
    auto client = run_blocking(auth::VesperAuthClient::connect(auth_address()));
    if (!client) throw std::runtime_error(client.error());
    return std::move(*client);
  }
  chat::VesperChatClient connect_chat() {
    auto client = run_blocking(chat::VesperChatClient::connect(chat_address()));
    if (!client) throw std::runtime_error(client.error());
    return std::move(*client);
  }

 private:
  ServerThreads threads_;
  ServerThreads client_threads_{1};  // where the setup calls' connections live
  std::mutex mutex_;
  std::map<std::string, std::uint32_t> codes_;
  std::unique_ptr<devserver::AuthServer> auth_;
  std::unique_ptr<devserver::ChatServer> chat_;
};

// A chat server whose every answer comes from the test's handler, on a port that survives a
// restart (so a client's reconnection can be shown). While stopped, the port stays bound to a
// socket that does not listen: connections to it are refused, and no other server (of this test
// or of another one running beside it) is handed the port meanwhile.
class ScriptedChatServer {
 public:
  using Handler = std::function<chat::VesperChatResponse(const chat::VesperChatRequest&)>;

  explicit ScriptedChatServer(Handler handler) : handler_(std::move(handler)) { start(0); }
  ~ScriptedChatServer() {
    if (server_) server_->stop().wait();
  }

  // Listens again on the port it had (0 on the first start picks one).
  void start() { start(port_); }
  void stop() {
    if (!server_) return;
    // The listening socket closes on the server's threads; the port is held from then on.
    server_->stop().wait();
    server_.reset();
    hold_port();
  }
  void restart() {
    stop();
    start();
  }

  std::uint16_t port() const { return port_; }
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

 private:
  void start(std::uint16_t port) {
    devserver::ListenOptions options;
    options.port = port;
    auto handler = handler_;
    // Binds beside the socket that holds the port (both allow it), which is closed only after.
    auto server = devserver::RpcServer<chat::ChatService>::listen(
        threads_.executor(), options, "ScriptedChat",
        [handler](chat::VesperChatRequest request) -> asio::awaitable<chat::VesperChatResponse> {
          co_return handler(request);
        });
    if (!server) throw std::runtime_error(server.error());
    server_ = std::move(*server);
    server_->start();
    port_ = server_->endpoint().port();
    holder_.reset();
  }

  void hold_port() {
    holder_.emplace(threads_.context());
    holder_->open(asio::ip::tcp::v4());
    holder_->set_option(asio::ip::tcp::socket::reuse_address(true));
    holder_->bind({asio::ip::make_address("127.0.0.1"), port_});
  }

  Handler handler_;
  ServerThreads threads_;
  std::shared_ptr<devserver::RpcServer<chat::ChatService>> server_;
  std::optional<asio::ip::tcp::socket> holder_;  // bound, never listening, while stopped
  std::uint16_t port_ = 0;
};

// Accepts connections and never answers, so every call on them waits for its deadline.
class SilentServer {
 public:
  SilentServer() : acceptor_(io_, {asio::ip::make_address("127.0.0.1"), 0}) {
    accept();
    thread_ = std::thread([this] { io_.run(); });
  }
  ~SilentServer() {
    io_.stop();
    thread_.join();
  }

  std::string address() const {
    return "127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port());
  }
  int accepted() const { return accepted_.load(); }

 private:
  void accept() {
    acceptor_.async_accept([this](std::error_code error, asio::ip::tcp::socket socket) {
      if (error) return;
      ++accepted_;
      sockets_.push_back(std::move(socket));
      accept();
    });
  }

  asio::io_context io_;
  asio::ip::tcp::acceptor acceptor_;
  std::vector<asio::ip::tcp::socket> sockets_;
  std::atomic<int> accepted_ = 0;
  std::thread thread_;
};

}  // namespace vesper::testing_support
