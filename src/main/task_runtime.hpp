#pragma once
// The process's task runtime: worker threads, one per processor core, that run every job touching
// the network. Each worker is a context of its own run by its one thread, so a job, the sockets
// and timers it makes and every handler of theirs stay on one thread: an event poller's call, its
// answer and its hand-over to the window cost no hop between threads. Jobs started from outside
// the workers go to them in turn. Shutting the runtime down drops the jobs still waiting instead
// of waiting for them.

#include <asio/any_io_executor.hpp>
#include <cstddef>
#include <memory>
#include <string>
#include <tl/expected.hpp>

namespace vesper {

class TaskRuntime {
 public:
  // One worker per processor core; fails when the worker threads cannot be started.
  static tl::expected<TaskRuntime, std::string> start();
  // `workers` workers, at least one.
  static tl::expected<TaskRuntime, std::string> start(std::size_t workers);

  TaskRuntime(TaskRuntime&&) noexcept;
  TaskRuntime& operator=(TaskRuntime&&) noexcept;
  ~TaskRuntime();

  // Work given to it on a worker's thread runs on that worker; work given to it elsewhere goes to
  // the next worker in turn, and an I/O object made there belongs to the first worker.
  asio::any_io_executor executor() const;

  std::size_t workers() const;

  // Stops the workers after the handlers they are running, joins them, then destroys every job
  // still queued or suspended (their coroutine frames unwind, closing their sockets).
  void shut_down();

  struct Pool;

 private:
  explicit TaskRuntime(std::unique_ptr<Pool> pool);
  std::unique_ptr<Pool> pool_;
};

}  // namespace vesper
