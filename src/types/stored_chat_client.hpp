#pragma once
// The stored connection of one joined chat server, shared by every copy of its CServer. When the
// connection is lost, a reopened one takes its place here, so every later job uses that one.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "server/src/types/client.hpp"

namespace vesper::types {

class StoredChatClient {
  struct State {
    explicit State(chat::VesperChatClient first) : client(std::move(first)) {}
    std::mutex mutex;
    chat::VesperChatClient client;
    std::uint64_t generation = 0;
    bool reopening = false;
    std::vector<std::function<void()>> settle_waiters;  // told when an attempt to reopen ends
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
    std::unique_lock lock(state_->mutex);
    state_->client = std::move(client);
    ++state_->generation;
    state_->reopening = false;
    wake_settle_waiters(lock);
  }

  // As claim_reopening, but when someone else already reopens the connection of `generation`,
  // `wake` is called once their attempt under way ends, with a connection in place or not. A job
  // that meets someone else's reopening waits for it rather than fail on the lost connection.
  enum class Claim { claimed, theirs_under_way, replaced };
  Claim claim_reopening_or_wait(std::uint64_t generation, std::function<void()> wake) const {
    std::lock_guard lock(state_->mutex);
    if (generation != state_->generation) return Claim::replaced;
    if (!state_->reopening) {
      state_->reopening = true;
      return Claim::claimed;
    }
    state_->settle_waiters.push_back(std::move(wake));
    return Claim::theirs_under_way;
  }
  // An attempt to reopen failed; the claim stays with whoever tries again later.
  void attempt_failed() const {
    std::unique_lock lock(state_->mutex);
    wake_settle_waiters(lock);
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

  // Wakes outside the lock, so that a waiter may look at the connection at once.
  void wake_settle_waiters(std::unique_lock<std::mutex>& lock) const {
    auto waiters = std::move(state_->settle_waiters);
    state_->settle_waiters.clear();
    lock.unlock();
    for (auto& wake : waiters)
      wake();
  }

  std::shared_ptr<State> state_;
};

}  // namespace vesper::types
