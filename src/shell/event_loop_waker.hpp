#pragma once
// Wakes the window's event loop from any thread. Background jobs may outlive the window, so once
// it is closed, waking does nothing instead of touching a terminated window system.

#include <memory>
#include <mutex>

namespace vesper::shell {

class EventLoopWaker {
 public:
  void wake();
  // After this returns no wake reaches the window system any more.
  void close();

 private:
  std::mutex mutex_;
  bool open_ = true;
};

}  // namespace vesper::shell
