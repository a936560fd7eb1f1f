#pragma once
// Connections keep each waiting caller's completion handler until its call ends. Handlers that
// an execution context never ran must be destroyed when that context shuts down, as its own
// services do with theirs; otherwise a caller's coroutine, which holds a client handle, which
// holds the connection, which holds the handler, would never be freed. This service does that
// for every connection made on the context.

#include <asio/execution_context.hpp>
#include <memory>
#include <mutex>
#include <vector>

namespace vesper::rpc {

// What a connection offers its context's registry.
class HeldHandlers {
 public:
  virtual ~HeldHandlers() = default;
  // Destroys every handler still held, without running it. Called only while the context shuts
  // down, when none of its threads runs.
  virtual void drop_handlers() = 0;
};

class CallRegistry : public asio::detail::execution_context_service_base<CallRegistry> {
 public:
  explicit CallRegistry(asio::execution_context& context)
      : asio::detail::execution_context_service_base<CallRegistry>(context) {}

  void add(std::weak_ptr<HeldHandlers> connection) {
    const std::lock_guard lock(mutex_);
    std::erase_if(connections_, [](const auto& held) { return held.expired(); });
    connections_.push_back(std::move(connection));
  }

  void shutdown() override {
    std::vector<std::weak_ptr<HeldHandlers>> connections;
    {
      const std::lock_guard lock(mutex_);
      connections.swap(connections_);
    }
    for (const auto& held : connections) {
      if (const auto connection = held.lock()) connection->drop_handlers();
    }
  }

 private:
  std::mutex mutex_;
  std::vector<std::weak_ptr<HeldHandlers>> connections_;
};

}  // namespace vesper::rpc
