#pragma once
// The stored connection of one joined chat server, shared by every copy of its CServer. When the
// connection is lost, a reopened one takes its place here, so every later job uses that one.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "server/src/types/client.hpp"

namespace vesper::types {

class StoredChatClient {
  struct State {
    explicit State(chat::VesperChatClient first) : client(std::move(first)) {}
    std::mutex mutex;
    chat::VesperChatClient client;
    std::uint64_t generation = 0;
    bool reopening = false;
  };

 public:
  // Not explicit: a connection just opened is what a server's stored one starts as.
  StoredChatClient(chat::VesperChatClient client)  // NOLINT(google-explicit-constructor)
      : state_(std::make_shared<State>(std::move(client))) {}

  // The connection in use, with the number of its place in the line of reopened ones.
  struct Current {
    chat::VesperChatClient client;
    std::uint64_t generation = 0;
  };
  Current current() const {
    std::lock_guard lock(state_->mutex);
    return {state_->client, state_->generation};
  }
  bool is_connected() const { return current().client.is_connected(); }

  // True for the one caller that is to reopen the connection of `generation`: false when that
  // connection was replaced meanwhile or someone already reopens it.
  bool claim_reopening(std::uint64_t generation) const {
    std::lock_guard lock(state_->mutex);
    if (generation != state_->generation || state_->reopening) return false;
    state_->reopening = true;
    return true;
  }
  // Puts a reopened connection in place; the reopening is over.
  void replace(chat::VesperChatClient client) const {
    std::lock_guard lock(state_->mutex);
    state_->client = std::move(client);
    ++state_->generation;
    state_->reopening = false;
  }

  // Lets a reopening in the background end once no record holds the connection any more.
  class Watch {
   public:
    std::optional<StoredChatClient> get() const {
      auto state = state_.lock();
      if (!state) return std::nullopt;
      return StoredChatClient(std::move(state));
    }

   private:
    friend class StoredChatClient;
    explicit Watch(std::weak_ptr<State> state) : state_(std::move(state)) {}
    std::weak_ptr<State> state_;
  };
  Watch watch() const { return Watch(state_); }

 private:
  explicit StoredChatClient(std::shared_ptr<State> state) : state_(std::move(state)) {}

  std::shared_ptr<State> state_;
};

}  // namespace vesper::types
