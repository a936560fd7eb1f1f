#pragma once
// The process's task runtime: a pool of worker threads, one per processor core, that runs every
// job touching the network. Shutting it down drops the jobs still waiting instead of waiting
// for them.

#include <asio/any_io_executor.hpp>
#include <memory>
#include <tl/expected.hpp>

namespace vesper {

class TaskRuntime {
 public:
  // Fails when the worker threads cannot be started.
  static tl::expected<TaskRuntime, std::string> start();

  TaskRuntime(TaskRuntime&&) noexcept;
  TaskRuntime& operator=(TaskRuntime&&) noexcept;
  ~TaskRuntime();

  asio::any_io_executor executor() const;

  // Stops the workers after the handlers they are running, joins them, then destroys every job
  // still queued or suspended (their coroutine frames unwind, closing their sockets).
  void shut_down();

 private:
  struct Pool;
  explicit TaskRuntime(std::unique_ptr<Pool> pool);
  std::unique_ptr<Pool> pool_;
};

}  // namespace vesper
