/*
 * Runs an authentication server and a chat server on one server loop inside the test process, and
 * offers blocking helpers that connect, sign up, sign in and join. The authentication server
 * starts first because the chat server is given its address. Login codes arrive through a callback
 * and wait in a map under a mutex, from which signing up and signing in take them to finish a
 * login. Ports, codes and the clock offset live in the harness, so they carry over a restart.
 */
#include "devserver/tests/harness.hpp"

namespace vesper::devserver::testing {

Harness::Harness(HarnessOptions options)
    : options_(std::move(options)), server_loop_(options_.server_threads) {
  start();
}

Harness::~Harness() {
  // The servers go before their loop stops; what they leave behind ends with the loop.
  chat_.reset();
  auth_.reset();
}

void Harness::start() {
  // The lambda shares ownership of the offset, so one advance_clock moves both servers at once,
  // also after a restart.
  const auto clock = [offset = clock_offset_] {
    return std::chrono::system_clock::now() + std::chrono::seconds(offset->load());
  };
  AuthServerOptions auth_options;
  // The port is 0 on the first start, which lets the system pick one; the picked port is stored
  // below and asked for again by restart().
  auth_options.listen.port = auth_port_;
  auth_options.listen.max_payload = options_.max_payload;
  auth_options.data_folder = options_.data_folder;
  auth_options.clock = clock;
  // Captures this, so the harness must outlive the server. A newer code for the same name replaces
  // the older one.
  auth_options.on_login_code = [this](const std::string& username, std::uint32_t code) {
    std::lock_guard lock(codes_mutex_);
    codes_[username] = code;
  };
  auto auth = AuthServer::start(server_loop_.executor(), auth_options);
  if (!auth) throw std::runtime_error(auth.error());
  auth_ = std::move(*auth);
  auth_port_ = auth_->port();

  ChatServerOptions chat_options;
  chat_options.listen.port = chat_port_;
  chat_options.listen.max_payload = options_.max_payload;
  chat_options.data_folder = options_.data_folder;
  chat_options.server_id = options_.server_id;
  chat_options.auth_address = auth_->address();
  chat_options.clock = clock;
  auto chat = ChatServer::start(server_loop_.executor(), chat_options);
  if (!chat) throw std::runtime_error(chat.error());
  chat_ = std::move(*chat);
  chat_port_ = chat_->port();
}

void Harness::restart() {
  // Wait for the listening sockets to close: the new servers bind the same ports.
  chat_->stop().wait();
  auth_->stop().wait();
  chat_.reset();
  auth_.reset();
  start();
}

auth::VesperAuthClient Harness::connect_auth() {
  auto client = run(auth::VesperAuthClient::connect(auth_->address()));
  if (!client) throw std::runtime_error("cannot connect: " + client.error());
  return std::move(*client);
}

chat::VesperChatClient Harness::connect_chat(const std::string& host) {
  auto client = run(chat::VesperChatClient::connect(host + ":" + std::to_string(chat_->port())));
  if (!client) throw std::runtime_error("cannot connect: " + client.error());
  return std::move(*client);
}

std::uint32_t Harness::last_code(const std::string& username) {
  std::lock_guard lock(codes_mutex_);
  const auto found = codes_.find(username);
  if (found == codes_.end()) throw std::runtime_error("no code was issued for " + username);
  return found->second;
}

std::string Harness::sign_up(const std::string& username, const std::string& email) {
  const auto auth = connect_auth();
  ok(answer(run(auth.create_account_flow(rpc::current_context(), username, email))));
  // run() has returned from the first flow by now, so the code must already be in the map;
  // otherwise last_code throws.
  return ok(
      answer(run(auth.finish_login_flow(rpc::current_context(), username, last_code(username)))));
}

std::string Harness::sign_in(const std::string& username) {
  const auto auth = connect_auth();
  ok(answer(run(auth.create_login_flow(rpc::current_context(), username, std::nullopt))));
  return ok(
      answer(run(auth.finish_login_flow(rpc::current_context(), username, last_code(username)))));
}

std::string Harness::server_token(const std::string& token, const std::string& host) const {
  return stoken(token, options_.server_id, host, chat_->port());
}

std::string Harness::member(const std::string& username) {
  const std::string token =
      sign_up(username, username.substr(1, username.find(':') - 1) + "@example.com");
  // The local variable hides the method of the same name, hence this->.
  const std::string server_token = this->server_token(token);
  const auto chat = connect_chat();
  ok(answer(run(chat.join_server(rpc::current_context(), server_token, username))));
  return server_token;
}

}  // namespace vesper::devserver::testing
