#pragma once
// Both development servers on their own io_context threads, and a client loop the test drives from
// its own thread: every call runs to completion (or fails the test) within a bound, never sleeps.

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <atomic>
#include <chrono>
#include <filesystem>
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
#include "devserver/tests/threads.hpp"
#include "server/src/types/client.hpp"
#include "shared/stoken.hpp"

namespace vesper::devserver::testing {

// Runs the client side of a test: each awaitable runs until it is done or the bound passes.
class ClientLoop {
 public:
  template <class T>
  T run(asio::awaitable<T> task, std::chrono::seconds bound = std::chrono::seconds(20)) {
    // The result lives apart from this frame, so a task still pending after a failed bound
    // cannot write into it.
    auto result = std::make_shared<std::optional<T>>();
    auto failure = std::make_shared<std::exception_ptr>();
    asio::co_spawn(
        io_,
        [task = std::move(task), result]() mutable -> asio::awaitable<void> {
          result->emplace(co_await std::move(task));
        },
        [failure](std::exception_ptr error) { *failure = error; });
    const auto deadline = std::chrono::steady_clock::now() + bound;
    io_.restart();
    while (!*result && !*failure && std::chrono::steady_clock::now() < deadline) {
      io_.run_one_for(std::chrono::milliseconds(50));
    }
    if (*failure) std::rethrow_exception(*failure);
    if (!*result) throw std::runtime_error("the task did not finish in time");
    return std::move(**result);
  }

  // Runs until `done` holds; false when the bound passed first.
  template <class Condition>
  bool run_until(Condition done, std::chrono::seconds bound = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    io_.restart();
    while (!done() && std::chrono::steady_clock::now() < deadline) {
      io_.run_one_for(std::chrono::milliseconds(50));
    }
    return done();
  }

  asio::io_context& io() { return io_; }

 private:
  asio::io_context io_;
};

// The answer of a typed operation, failing the test on a CallError or a wrong variant.
template <class T>
T answer(rpc::Operation<T> operation) {
  if (!operation) throw std::runtime_error("the call failed: " + rpc::to_string(operation.error()));
  return std::move(*operation);
}

// "Ok" or the ErrorCode's name, for readable comparisons.
template <class T>
std::string outcome(const tl::expected<T, ErrorCode>& result) {
  return result ? "Ok" : std::string(to_string(result.error()));
}

template <class T>
T ok(tl::expected<T, ErrorCode> result) {
  if (!result) throw std::runtime_error("refused: " + std::string(to_string(result.error())));
  return std::move(*result);
}
inline void ok(const tl::expected<void, ErrorCode>& result) {
  if (!result) throw std::runtime_error("refused: " + std::string(to_string(result.error())));
}

struct HarnessOptions {
  std::optional<std::filesystem::path> data_folder{};  // absent: in memory
  std::string server_id = "lobby";
  std::size_t max_payload = 16 * 1024 * 1024;
  unsigned server_threads = 2;
};

class Harness {
 public:
  explicit Harness(HarnessOptions options = {});
  ~Harness();

  // Stops both servers, then starts them again on the same ports and data folder.
  void restart();

  ClientLoop& client() { return client_; }
  template <class T>
  T run(asio::awaitable<T> task) {
    return client_.run(std::move(task));
  }

  AuthServer& auth_server() { return *auth_; }
  ChatServer& chat_server() { return *chat_; }
  const std::string& server_id() const { return options_.server_id; }

  auth::VesperAuthClient connect_auth();
  chat::VesperChatClient connect_chat(const std::string& host = "127.0.0.1");

  // The last code the authentication server issued for `username`.
  std::uint32_t last_code(const std::string& username);
  // Creates the account and signs in; returns the account token.
  std::string sign_up(const std::string& username, const std::string& email);
  std::string sign_in(const std::string& username);
  // The token the client shows the chat server when it dials it as `host`.
  std::string server_token(const std::string& token, const std::string& host = "127.0.0.1") const;
  // Signs up and joins the chat server; returns the server token.
  std::string member(const std::string& username);

  void advance_clock(std::chrono::seconds by) { clock_offset_->fetch_add(by.count()); }

 private:
  void start();

  HarnessOptions options_;
  std::shared_ptr<std::atomic<std::int64_t>> clock_offset_ =
      std::make_shared<std::atomic<std::int64_t>>(0);  // seconds
  std::mutex codes_mutex_;
  std::map<std::string, std::uint32_t> codes_;

  ServerLoop server_loop_;
  std::unique_ptr<AuthServer> auth_;
  std::unique_ptr<ChatServer> chat_;
  std::uint16_t auth_port_ = 0;
  std::uint16_t chat_port_ = 0;

  ClientLoop client_;
};

}  // namespace vesper::devserver::testing
