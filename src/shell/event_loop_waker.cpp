/*
 * Posts GLFW's empty event under the mutex that close() takes, so the two never overlap.
 */
#include "src/shell/event_loop_waker.hpp"

#include <GLFW/glfw3.h>

namespace vesper::shell {

void EventLoopWaker::wake() {
  std::lock_guard lock(mutex_);
  if (open_) glfwPostEmptyEvent();
}

void EventLoopWaker::close() {
  std::lock_guard lock(mutex_);
  open_ = false;
}

}  // namespace vesper::shell
