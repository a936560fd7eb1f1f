#pragma once
// A server of the call machinery driven by a probe handler, the test's own raw connections to it,
// and typed clients: what the tests of the machinery and of its limits share.

#include <gtest/gtest.h>

#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/post.hpp>
#include <asio/read.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include "devserver/chat_server.hpp"
#include "devserver/tests/harness.hpp"
#include "rpc/connect.hpp"
#include "rpc/frame.hpp"
#include "tests/support/log_capture.hpp"

namespace vesper::devserver::testing {

using chat::VesperChatRequest;
using chat::VesperChatResponse;
using Outcome = rpc::ServiceClient<chat::ChatService>::Outcome;
using asio::use_awaitable;
using asio::experimental::as_tuple;
using testing_support::LogCapture;
using namespace std::chrono_literals;

inline const std::string rpc_log_target = "vesper_devserver::rpc";

inline constexpr std::string_view get_info_request =
    R"({"Request":{"context":{"deadline":{"secs":9,"nanos":0},"trace_context":{"trace_id":[0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0],"span_id":1,"sampling_decision":"Unsampled"}},"id":0,"message":{"GetInfo":{}}}})";

// A request frame with the context of get_info_request; `message` is the service request's JSON.
inline std::string request_frame(std::uint64_t id, std::string_view message) {
  const auto context = get_info_request.substr(0, get_info_request.find(R"("id":)"));
  std::string out;
  rpc::append_frame(out, std::string(context) + R"("id":)" + std::to_string(id) + R"(,"message":)" +
                             std::string(message) + "}}");
  return out;
}

// A GetInfo request padded with whitespace to a payload of `size` bytes, framed.
inline std::string padded_get_info(std::size_t size) {
  std::string payload(get_info_request);
  payload.append(size - payload.size(), ' ');
  std::string out;
  rpc::append_frame(out, payload);
  return out;
}

// A connection of the test's own that writes raw bytes.
class RawConnection {
 public:
  static asio::awaitable<std::shared_ptr<RawConnection>> open(std::string address) {
    auto socket = co_await rpc::connect(address);
    if (!socket) throw std::runtime_error(socket.error());
    co_return std::make_shared<RawConnection>(std::move(*socket));
  }
  explicit RawConnection(asio::ip::tcp::socket socket) : socket_(std::move(socket)) {}

  asio::awaitable<bool> send(std::string bytes) {
    auto [error, written] =
        co_await asio::async_write(socket_, asio::buffer(bytes), as_tuple(use_awaitable));
    co_return !error;
  }
  // Everything the server sends, until it closes the connection.
  asio::awaitable<std::string> read_until_closed() {
    std::string received;
    char buffer[4096];
    for (;;) {
      auto [error, size] =
          co_await socket_.async_read_some(asio::buffer(buffer), as_tuple(use_awaitable));
      received.append(buffer, size);
      if (error) co_return received;
    }
  }
  // The first `size` bytes the server sends.
  asio::awaitable<std::string> read(std::size_t size) {
    std::string received(size, '\0');
    co_await asio::async_read(socket_, asio::buffer(received), use_awaitable);
    co_return received;
  }
  // The payload of the next frame the server sends.
  asio::awaitable<std::string> read_frame() {
    const std::string header = co_await read(4);
    const auto byte = [&](int i) { return std::size_t{static_cast<unsigned char>(header[i])}; };
    co_return co_await read(byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3));
  }
  // Sends `bytes` one at a time, `every` apart, until all are sent or the connection fails.
  asio::awaitable<void> trickle(std::string bytes, std::chrono::milliseconds every) {
    asio::steady_timer pause(socket_.get_executor());
    for (const char byte : bytes) {
      if (!co_await send(std::string(1, byte))) co_return;
      pause.expires_after(every);
      co_await pause.async_wait(as_tuple(use_awaitable));
    }
  }

 private:
  asio::ip::tcp::socket socket_;
};

// Holds every caller until `expected` of them are waiting, then lets all through.
class Gate {
 public:
  explicit Gate(std::size_t expected) : expected_(expected) {}

  asio::awaitable<void> pass() {
    auto timer = std::make_shared<asio::steady_timer>(co_await asio::this_coro::executor,
                                                      asio::steady_timer::time_point::max());
    std::vector<std::shared_ptr<asio::steady_timer>> released;
    {
      std::lock_guard lock(mutex_);
      waiting_.push_back(timer);
      if (waiting_.size() == expected_) released.swap(waiting_);
    }
    // Each timer is cancelled on its own strand, after its owner has started waiting.
    for (auto& waiter : released)
      asio::post(waiter->get_executor(), [waiter] { waiter->cancel(); });
    co_await timer->async_wait(asio::experimental::as_tuple(asio::use_awaitable));
  }

 private:
  std::mutex mutex_;
  std::size_t expected_;
  std::vector<std::shared_ptr<asio::steady_timer>> waiting_;
};

// What the handler saw, read by the test thread.
struct Probe {
  explicit Probe(std::size_t gate_size) : gate(gate_size) {}
  std::atomic<int> started{0};
  std::atomic<int> stopped{0};  // handlers whose wait ended by cancellation
  std::atomic<int> made{0};     // answers to Test made
  Gate gate;
};

// The size of the answer to Test{"large"}: far more than a loopback connection's buffers take in
// while its reader reads nothing.
inline constexpr std::size_t large_answer_size = 8 * 1024 * 1024;

// Test{"park"} waits until cancelled, Test{"gate"} waits at the gate, Test{"large"} waits at the
// gate and then answers large_answer_size bytes, any other Test answers its name at once, and
// every other request answers GetInfo. Answers are made in the second step, once the connection
// has room for them.
inline asio::awaitable<RpcServer<chat::ChatService>::MakeAnswer> probe_handler(
    std::shared_ptr<Probe> probe, VesperChatRequest request) {
  const auto* test = std::get_if<chat::requests::Test>(&request);
  if (!test) {
    co_return
        []() -> VesperChatResponse { return chat::responses::GetInfo{chat::ServerInfo{"probe"}}; };
  }
  ++probe->started;
  if (test->name == "park") {
    asio::steady_timer forever(co_await asio::this_coro::executor,
                               asio::steady_timer::time_point::max());
    try {
      co_await forever.async_wait(asio::use_awaitable);
    } catch (const std::system_error&) {
      ++probe->stopped;
      throw;
    }
  } else if (test->name == "gate" || test->name == "large") {
    co_await probe->gate.pass();
  }
  co_return [probe, name = test->name]() -> VesperChatResponse {
    ++probe->made;
    if (name == "large") return chat::responses::Test{std::string(large_answer_size, 'x')};
    return chat::responses::Test{name};
  };
}

class RpcServerTest : public ::testing::Test {
 protected:
  void start(std::size_t gate_size, ListenOptions options = {}) {
    probe_ = std::make_shared<Probe>(gate_size);
    auto server = RpcServer<chat::ChatService>::listen(
        servers_.executor(), options, "Probe", [probe = probe_](VesperChatRequest request) {
          return probe_handler(probe, std::move(request));
        });
    ASSERT_TRUE(server) << server.error();
    server_ = std::move(*server);
    server_->start();
    address_ = "127.0.0.1:" + std::to_string(server_->endpoint().port());
  }

  chat::VesperChatClient connect() {
    auto client = client_.run(chat::VesperChatClient::connect(address_));
    if (!client) throw std::runtime_error(client.error());
    return std::move(*client);
  }

  // Starts a Test call and counts its answer in `answered` when it is the echo of its name.
  void start_call(const chat::VesperChatClient& client, std::string name, int& answered,
                  rpc::CallContext context = rpc::current_context(),
                  asio::cancellation_slot slot = {}) {
    asio::co_spawn(
        client_.io(), client.service().call(context, chat::requests::Test{name}, "VesperChat.test"),
        asio::bind_cancellation_slot(slot, [&answered, name](std::exception_ptr, Outcome outcome) {
          const auto* echo = outcome ? std::get_if<chat::responses::Test>(&*outcome) : nullptr;
          if (echo && echo->value == name) ++answered;
        }));
  }

  std::shared_ptr<RawConnection> open_raw() { return client_.run(RawConnection::open(address_)); }

  // What the servers log from now on, until the test's servers and their threads are gone.
  LogCapture& capture_log() { return log_.emplace(rpc_log_target, spdlog::level::debug); }

  std::optional<LogCapture> log_;  // outlives the servers: they log as they close
  ServerLoop servers_{4};
  ClientLoop client_;
  std::shared_ptr<Probe> probe_;
  std::shared_ptr<RpcServer<chat::ChatService>> server_;
  std::string address_;
};

}  // namespace vesper::devserver::testing
