#pragma once
// What the client-core benchmarks share: a pool of threads running one io_context, running a
// coroutine to its end from plain code with a bound on the wait (both as the tests have them),
// and the value of a set-up call.

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <tl/expected.hpp>
#include <type_traits>
#include <utility>
#include <vector>

#include "devserver/chat_server.hpp"
#include "devserver/tests/threads.hpp"
#include "rpc/envelope.hpp"
#include "shared/error_code.hpp"

namespace vesper::bench {

// A pool of threads running one io_context until destroyed.
using Pool = devserver::testing::ServerLoop;
using devserver::testing::run_blocking;

// The value of a set-up call that must succeed.
template <class T>
T value_of(rpc::Operation<tl::expected<T, ErrorCode>> answer) {
  if (!answer || !*answer) throw std::runtime_error("a setup call failed");
  if constexpr (!std::is_void_v<T>) return std::move(**answer);
}

// `count` development chat servers in memory on loopback ports of their own, taking their users'
// tokens from the authentication server at `auth_address`. The servers' process ends (status 2)
// when one cannot start: a benchmark without its servers measures nothing.
inline std::vector<std::unique_ptr<devserver::ChatServer>> start_chat_servers(
    const asio::any_io_executor& executor, const std::string& auth_address, int count) {
  std::vector<std::unique_ptr<devserver::ChatServer>> chats;
  for (int i = 0; i < count; ++i) {
    devserver::ChatServerOptions options;
    options.listen.port = 0;
    options.auth_address = auth_address;
    auto chat = devserver::ChatServer::start(executor, options);
    if (!chat) std::_Exit(2);
    chats.push_back(std::move(*chat));
  }
  return chats;
}

}  // namespace vesper::bench
