#pragma once
// What the client-core benchmarks share: a pool of threads running one io_context, and running a
// coroutine to its end from plain code, with a bound on the wait.

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <thread>
#include <tl/expected.hpp>
#include <type_traits>
#include <vector>

#include "rpc/envelope.hpp"
#include "shared/error_code.hpp"

namespace vesper::bench {

// A pool of threads running one io_context until destroyed.
class Pool {
 public:
  explicit Pool(unsigned threads) : work_(io_.get_executor()) {
    for (unsigned i = 0; i < threads; ++i)
      threads_.emplace_back([this] { io_.run(); });
  }
  ~Pool() {
    work_.reset();
    io_.stop();
    for (auto& thread : threads_)
      thread.join();
  }
  asio::any_io_executor executor() { return io_.get_executor(); }

 private:
  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> work_;
  std::vector<std::thread> threads_;
};

// The task's result, once it ends on the executor within `bound`.
template <class T>
T run_blocking(const asio::any_io_executor& executor, asio::awaitable<T> task,
               std::chrono::seconds bound) {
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
  if (outcome.wait_for(bound) != std::future_status::ready) throw std::runtime_error("no answer");
  return outcome.get();
}

// The value of a set-up call that must succeed.
template <class T>
T value_of(rpc::Operation<tl::expected<T, ErrorCode>> answer) {
  if (!answer || !*answer) throw std::runtime_error("a setup call failed");
  if constexpr (!std::is_void_v<T>) return std::move(**answer);
}

}  // namespace vesper::bench
