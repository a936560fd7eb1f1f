#include "src/app/job_machinery.hpp"

#include <asio/experimental/as_tuple.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

#include "src/app/debug_form.hpp"

namespace vesper::app::job {
namespace {

asio::awaitable<void> reopen_until_done(types::StoredChatClient::Watch watch, std::string address) {
  const auto log = vesper::log::get(app_log_target);
  asio::steady_timer timer(co_await asio::this_coro::executor);
  RetryPause pause;
  for (;;) {
    auto opened = co_await chat::VesperChatClient::connect(address);
    {
      // Held only for this moment, so that the wait below keeps nothing alive.
      const auto stored = watch.get();
      if (!stored) co_return;  // no record holds the server any more
      if (opened) {
        stored->replace(std::move(*opened));
        log->info("Reopened the connection to {}", debug_form(address));
        co_return;
      }
    }
    const auto length = pause.take();
    log->error("Could not reopen the connection to {} ({}); retrying in {} s", debug_form(address),
               opened.error(), std::chrono::duration_cast<std::chrono::seconds>(length).count());
    timer.expires_after(length);
    co_await timer.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
  }
}

}  // namespace

bool connection_lost(const rpc::OperationError& error) {
  const auto* call_error = std::get_if<rpc::CallError>(&error);
  if (!call_error) return false;
  using Kind = rpc::CallError::Kind;
  switch (call_error->kind) {
    case Kind::Shutdown:
    case Kind::Send:
    case Kind::Receive:
    case Kind::DeadlineExceeded:
      return true;
    case Kind::Server:
      return false;
  }
  return false;
}

void reopen(const asio::any_io_executor& executor, const types::StoredChatClient& stored,
            std::uint64_t generation, std::string address) {
  if (!stored.claim_reopening(generation)) return;
  vesper::log::get(app_log_target)->info("Reopening the connection to {}", debug_form(address));
  spawn(executor, "reopen", reopen_until_done(stored.watch(), std::move(address)));
}

}  // namespace vesper::app::job
