#include "src/main/task_runtime.hpp"

#include <algorithm>
#include <asio/execution.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <atomic>
#include <exception>
#include <thread>
#include <utility>
#include <vector>

namespace vesper {
namespace {

// One worker's context. Its services are shut down apart from their destruction, so that the
// runtime can destroy the pending work of every worker before it destroys any worker's services:
// a job on one worker may hold what belongs to another (a copy of a stored connection, say).
class WorkerContext : public asio::io_context {
 public:
  // One thread runs it: no other thread is woken to take over its polling.
  WorkerContext() : asio::io_context(1) {}
  void drop_pending_work() { shutdown(); }
};

struct Worker {
  TaskRuntime::Pool* pool = nullptr;
  WorkerContext context;
  asio::executor_work_guard<asio::io_context::executor_type> keep_running{context.get_executor()};
  std::thread thread;
};

// The worker whose thread this is, if any: set once when the thread starts. How the runtime's
// executor keeps a job's work on the job's thread.
thread_local Worker* this_thread_worker = nullptr;

}  // namespace

struct TaskRuntime::Pool {
  std::vector<std::unique_ptr<Worker>> workers;
  std::atomic<std::size_t> next{0};
  // Set once the workers have stopped: work given to the executor from then on is destroyed at
  // once, as the workers' pending work is.
  std::atomic<bool> closing{false};
};

namespace {

// The runtime's executor: on a worker's thread it is that worker's context, elsewhere the next
// worker's in turn. The properties it carries are those of the context's own executor.
class WorkerExecutor {
 public:
  explicit WorkerExecutor(TaskRuntime::Pool* pool, bool never = false,
                          bool continuation = false) noexcept
      : pool_(pool), never_(never), continuation_(continuation) {}

  template <class Function>
  void execute(Function&& function) const {
    if (pool_->closing.load(std::memory_order_acquire)) {
      [[maybe_unused]] const auto dropped = std::forward<Function>(function);
      return;
    }
    namespace execution = asio::execution;
    const auto executor = target().context.get_executor();
    if (never_ && continuation_) {
      execution::execute(
          asio::require(executor, execution::blocking.never, execution::relationship.continuation),
          std::forward<Function>(function));
    } else if (never_) {
      execution::execute(asio::require(executor, execution::blocking.never),
                         std::forward<Function>(function));
    } else if (continuation_) {
      execution::execute(asio::require(executor, execution::relationship.continuation),
                         std::forward<Function>(function));
    } else {
      execution::execute(executor, std::forward<Function>(function));
    }
  }

  asio::execution_context& query(asio::execution::context_t) const noexcept {
    Worker* here = worker_here();
    return here != nullptr ? here->context : pool_->workers.front()->context;
  }
  asio::execution::blocking_t query(asio::execution::blocking_t) const noexcept {
    return never_ ? asio::execution::blocking_t(asio::execution::blocking.never)
                  : asio::execution::blocking_t(asio::execution::blocking.possibly);
  }
  asio::execution::relationship_t query(asio::execution::relationship_t) const noexcept {
    return continuation_
               ? asio::execution::relationship_t(asio::execution::relationship.continuation)
               : asio::execution::relationship_t(asio::execution::relationship.fork);
  }

  WorkerExecutor require(asio::execution::blocking_t::never_t) const noexcept {
    return WorkerExecutor(pool_, true, continuation_);
  }
  WorkerExecutor require(asio::execution::blocking_t::possibly_t) const noexcept {
    return WorkerExecutor(pool_, false, continuation_);
  }
  WorkerExecutor require(asio::execution::relationship_t::continuation_t) const noexcept {
    return WorkerExecutor(pool_, never_, true);
  }
  WorkerExecutor require(asio::execution::relationship_t::fork_t) const noexcept {
    return WorkerExecutor(pool_, never_, false);
  }

  friend bool operator==(const WorkerExecutor& a, const WorkerExecutor& b) noexcept {
    return a.pool_ == b.pool_ && a.never_ == b.never_ && a.continuation_ == b.continuation_;
  }
  friend bool operator!=(const WorkerExecutor& a, const WorkerExecutor& b) noexcept {
    return !(a == b);
  }

 private:
  Worker* worker_here() const noexcept {
    return this_thread_worker != nullptr && this_thread_worker->pool == pool_ ? this_thread_worker
                                                                              : nullptr;
  }
  Worker& target() const {
    if (Worker* here = worker_here()) return *here;
    const std::size_t turn = pool_->next.fetch_add(1, std::memory_order_relaxed);
    return *pool_->workers[turn % pool_->workers.size()];
  }

  TaskRuntime::Pool* pool_;
  bool never_;
  bool continuation_;
};

static_assert(asio::execution::is_executor<WorkerExecutor>::value);

}  // namespace

tl::expected<TaskRuntime, std::string> TaskRuntime::start() {
  // hardware_concurrency may not know and answer 0.
  return start(std::max(1u, std::thread::hardware_concurrency()));
}

tl::expected<TaskRuntime, std::string> TaskRuntime::start(std::size_t workers) {
  auto pool = std::make_unique<Pool>();
  TaskRuntime runtime(std::move(pool));
  try {
    Pool& started = *runtime.pool_;
    for (std::size_t i = 0; i < std::max<std::size_t>(1, workers); ++i) {
      auto worker = std::make_unique<Worker>();
      worker->pool = &started;
      started.workers.push_back(std::move(worker));
    }
    for (auto& worker : started.workers) {
      worker->thread = std::thread([worker = worker.get()] {
        this_thread_worker = worker;
        worker->context.run();
      });
    }
  } catch (const std::exception& error) {
    return tl::unexpected(std::string(error.what()));  // the workers started are stopped
  }
  return runtime;
}

TaskRuntime::TaskRuntime(std::unique_ptr<Pool> pool) : pool_(std::move(pool)) {}
TaskRuntime::TaskRuntime(TaskRuntime&&) noexcept = default;
TaskRuntime& TaskRuntime::operator=(TaskRuntime&&) noexcept = default;
TaskRuntime::~TaskRuntime() {
  shut_down();
}

asio::any_io_executor TaskRuntime::executor() const {
  return WorkerExecutor(pool_.get());
}

std::size_t TaskRuntime::workers() const {
  return pool_ ? pool_->workers.size() : 0;
}

void TaskRuntime::shut_down() {
  if (!pool_) return;
  for (auto& worker : pool_->workers)
    worker->context.stop();
  for (auto& worker : pool_->workers) {
    if (worker->thread.joinable()) worker->thread.join();
  }
  pool_->closing.store(true, std::memory_order_release);
  // Every worker's pending work first: destroying a job may close a socket or drop a connection of
  // another worker, whose services must still be there.
  for (auto& worker : pool_->workers)
    worker->context.drop_pending_work();
  pool_.reset();
}

}  // namespace vesper
