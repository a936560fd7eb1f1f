#pragma once
// The handle of one event-poller job: lets the application stop the poller, promptly even while
// it waits for an answer, when the account is forgotten or the server left.

#include <memory>

namespace vesper::app {

class PollerHandle {
 public:
  struct State;
  explicit PollerHandle(std::shared_ptr<State> state) : state_(std::move(state)) {}

  // Asks the poller to end: it sends nothing more and drops its connection. Safe to call twice.
  void stop() const;
  bool stop_requested() const;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace vesper::app
