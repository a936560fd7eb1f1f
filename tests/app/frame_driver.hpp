#pragma once
// Runs the frame step headless the way the window shell does: jobs on a multi-threaded runtime,
// and between frames a wait that ends as soon as a job wakes the "window" (or after a short
// while, as an idle shell would draw again on input). Never sleeps to wait for a result.

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "src/app/vesper_app.hpp"

namespace vesper::testing_support {

class FrameDriver {
 public:
  explicit FrameDriver(unsigned threads = 4) : work_(io_.get_executor()) {
    for (unsigned i = 0; i < threads; ++i)
      threads_.emplace_back([this] { io_.run(); });
  }
  ~FrameDriver() {
    work_.reset();
    io_.stop();
    for (auto& thread : threads_)
      thread.join();
  }

  app::Runtime runtime() {
    return app::Runtime{io_.get_executor(), [this] {
                          wakes_.fetch_add(1);
                          std::lock_guard lock(mutex_);
                          woken_ = true;
                          woken_signal_.notify_all();
                        }};
  }

  // Steps frames until `done` holds after a step; false when `bound` passes first. With
  // `idle_frames` false, a frame is drawn only when a job woke the window, as a shell asleep in
  // its event loop would.
  template <class Done>
  bool run_frames_until(app::VesperApp& app, Done done,
                        std::chrono::milliseconds bound = std::chrono::seconds(20),
                        bool idle_frames = true) {
    const auto give_up = std::chrono::steady_clock::now() + bound;
    for (;;) {
      app.step();
      ++frames_;
      if (done()) return true;
      std::unique_lock lock(mutex_);
      const auto until =
          idle_frames
              ? std::min(give_up, std::chrono::steady_clock::now() + std::chrono::milliseconds(50))
              : give_up;
      woken_signal_.wait_until(lock, until, [this] { return woken_; });
      woken_ = false;
      if (std::chrono::steady_clock::now() >= give_up) return done();
    }
  }

  // Steps frames for the whole span (to show that something does not happen).
  void run_frames_for(app::VesperApp& app, std::chrono::milliseconds span) {
    run_frames_until(
        app, [] { return false; }, span);
  }

  // Waits until a job wakes the window or `most` passes, as an idle window does between frames.
  void wait_for_wake(std::chrono::milliseconds most) {
    std::unique_lock lock(mutex_);
    woken_signal_.wait_for(lock, most, [this] { return woken_; });
    woken_ = false;
  }

  std::uint64_t wakes() const { return wakes_.load(); }
  std::uint64_t frames() const { return frames_; }
  asio::any_io_executor executor() { return io_.get_executor(); }
  asio::io_context& io() { return io_; }

 private:
  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> work_;
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable woken_signal_;
  bool woken_ = false;
  std::atomic<std::uint64_t> wakes_ = 0;
  std::uint64_t frames_ = 0;
};

}  // namespace vesper::testing_support
