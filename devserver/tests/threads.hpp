#pragma once
// Threads running an io_context of their own, and running a coroutine to its end from plain code
// with a bound on the wait: what the tests and the benchmarks that set up servers both need. No
// test framework here, so the benchmarks can use it too.

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <chrono>
#include <exception>
#include <future>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

namespace vesper::devserver::testing {

// Threads running one io_context until destroyed.
class ServerLoop {
 public:
  explicit ServerLoop(unsigned threads = 2) : work_(io_.get_executor()) {
    for (unsigned i = 0; i < threads; ++i)
      threads_.emplace_back([this] { io_.run(); });
  }
  ~ServerLoop() {
    work_.reset();
    io_.stop();
    for (auto& thread : threads_)
      thread.join();
  }
  asio::any_io_executor executor() { return io_.get_executor(); }
  asio::io_context& context() { return io_; }

 private:
  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> work_;
  std::vector<std::thread> threads_;
};

// Runs one awaitable to completion on `executor` and waits for it, bounded.
template <class T>
T run_blocking(const asio::any_io_executor& executor, asio::awaitable<T> task,
               std::chrono::seconds bound = std::chrono::seconds(20)) {
  auto promise = std::make_shared<std::promise<T>>();
  auto outcome = promise->get_future();
  asio::co_spawn(
      executor,
      [task = std::move(task), promise]() mutable -> asio::awaitable<void> {
        promise->set_value(co_await std::move(task));
      },
      [promise](std::exception_ptr error) {
        if (error) promise->set_exception(error);
      });
  if (outcome.wait_for(bound) != std::future_status::ready) {
    throw std::runtime_error("a setup call did not finish in time");
  }
  return outcome.get();
}

}  // namespace vesper::devserver::testing
