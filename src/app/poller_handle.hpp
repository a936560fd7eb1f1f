#pragma once
// The handle of one event-poller job: lets the application stop the poller, promptly even while
// it waits for an answer, when the account is forgotten or the server left, and choose whether it
// follows the server's rooms.

#include <memory>

namespace vesper::app {

class PollerHandle {
 public:
  struct State;
  explicit PollerHandle(std::shared_ptr<State> state) : state_(std::move(state)) {}

  // Asks the poller to end: it sends nothing more and drops its connection. Safe to call twice.
  void stop() const;
  bool stop_requested() const;

  // Whether the poller also follows the server's event stream, for the rooms that appear and go
  // ("Keep the room list up to date"); off until set. Takes effect from its next question.
  void follow_rooms(bool follow) const;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace vesper::app
