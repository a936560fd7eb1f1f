#pragma once
// Whether a dialog's request is still under way, known without asking the job: every job started
// from the dialog holds a share of one marker until it ends, however it ends.

#include <functional>
#include <memory>
#include <utility>

namespace vesper::app {

class InFlight {
 public:
  // A share for one more job. The last share to go wakes the window through `wake` (which may
  // be empty), so the frame after the end of a job that reports nothing still sees it ended.
  std::shared_ptr<void> share(std::function<void()> wake) {
    if (auto alive = marker_.lock()) return alive;
    std::shared_ptr<void> marker(nullptr, [wake = std::move(wake)](void*) {
      if (wake) wake();
    });
    marker_ = marker;
    return marker;
  }
  bool running() const { return !marker_.expired(); }

 private:
  std::weak_ptr<void> marker_;
};

// The dialogs' requests, one kind per button that starts one.
struct DialogRequests {
  InFlight create_account;   // Signup: "Create Account"
  InFlight send_login_code;  // Login: "Send Login Code"
  InFlight finish_login;     // Auth Code: "Login"
  InFlight add_server;       // Add Server: "Add Server"
  InFlight add_room;         // Add Room: "Add Room"
};

}  // namespace vesper::app
