#include "src/main/task_runtime.hpp"

#include <asio/thread_pool.hpp>
#include <exception>
#include <thread>

namespace vesper {

struct TaskRuntime::Pool {
  explicit Pool(std::size_t threads) : pool(threads) {}
  asio::thread_pool pool;
};

tl::expected<TaskRuntime, std::string> TaskRuntime::start() {
  // hardware_concurrency may not know and answer 0.
  const std::size_t threads = std::max(1u, std::thread::hardware_concurrency());
  try {
    return TaskRuntime(std::make_unique<Pool>(threads));
  } catch (const std::exception& error) {
    return tl::unexpected(std::string(error.what()));
  }
}

TaskRuntime::TaskRuntime(std::unique_ptr<Pool> pool) : pool_(std::move(pool)) {}
TaskRuntime::TaskRuntime(TaskRuntime&&) noexcept = default;
TaskRuntime& TaskRuntime::operator=(TaskRuntime&&) noexcept = default;
TaskRuntime::~TaskRuntime() {
  shut_down();
}

asio::any_io_executor TaskRuntime::executor() const {
  return pool_->pool.get_executor();
}

void TaskRuntime::shut_down() {
  if (!pool_) return;
  pool_->pool.stop();
  pool_->pool.join();
  pool_.reset();
}

}  // namespace vesper
