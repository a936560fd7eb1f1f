/*
 * Reopens a server's lost connection, either in a detached retry loop or inside the job that is
 * about to call. Both paths first claim the reopening on the StoredChatClient, so one attempt runs
 * for a lost connection however many jobs notice it. The generation read together with the client
 * ties a claim to the connection that failed. A claim ends in replace(), while attempt_failed()
 * marks one failed try and the retries go on under the same claim.
 */
#include "src/app/job_machinery.hpp"

#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/concurrent_channel.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

#include "src/app/debug_form.hpp"

namespace vesper::app::job {
namespace {

// Holds the claim to reopen until it succeeds; `pause` is how long the attempts so far waited.
asio::awaitable<void> reopen_until_done(types::StoredChatClient::Watch watch, std::string address,
                                        RetryPause pause, bool attempt_first) {
  const auto log = vesper::log::get(app_log_target);
  asio::steady_timer timer(co_await asio::this_coro::executor);
  for (;;) {
    if (!attempt_first) {
      const auto length = pause.take();
      timer.expires_after(length);
      co_await timer.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
    }
    attempt_first = false;
    // Connecting comes before the look at the record, so a server dropped during a slow attempt is
    // noticed below and the new connection is discarded with this frame.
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
      stored->attempt_failed();
    }
    // The next round waits exactly this long, since attempt_first is now false: failures in a row
    // announce 1, 2, 4, 8, 16, then 30 s.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(pause.next);
    log_failure(*log, {Operation::reach_server, {}, address, seconds},
                "Could not reopen the connection to {} ({}); retrying in {} s", debug_form(address),
                opened.error(), seconds.count());
  }
}

}  // namespace

bool connection_lost(const rpc::OperationError& error) {
  const auto* call_error = std::get_if<rpc::CallError>(&error);
  // Any other error is about the answer itself, so the connection did carry one and stays in use.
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
  // The loop gets a watch instead of the stored client, because holding the client through the
  // pauses would keep a removed server's connection alive.
  spawn(executor, "reopen", reopen_until_done(stored.watch(), std::move(address), {}, true));
}

asio::awaitable<types::StoredChatClient::Current> reopened_if_down(types::StoredChatClient stored,
                                                                   std::string address) {
  using Claim = types::StoredChatClient::Claim;
  // Two arguments: Asio 1.22 cannot tell apart its channel forms for void(std::error_code) alone.
  using Signal = asio::experimental::concurrent_channel<void(std::error_code, bool)>;
  auto current = stored.current();
  if (current.client.is_connected()) co_return current;
  // Shared with the callback, which may outlive this frame; room for one signal keeps an attempt
  // that ends before the receive below from being missed.
  auto their_attempt_ended = std::make_shared<Signal>(co_await asio::this_coro::executor, 1);
  switch (stored.claim_reopening_or_wait(current.generation, [their_attempt_ended] {
    (void)their_attempt_ended->try_send(std::error_code{}, true);
  })) {
    case Claim::claimed:
      break;
    case Claim::theirs_under_way:
      co_await their_attempt_ended->async_receive(
          asio::experimental::as_tuple(asio::use_awaitable));
      // Their attempt may have failed, so this can still be the connection that is down.
      co_return stored.current();
    case Claim::replaced:
      co_return stored.current();
  }
  const auto log = vesper::log::get(app_log_target);
  log->info("Reopening the connection to {}", debug_form(address));
  auto opened = co_await chat::VesperChatClient::connect(address);
  if (!opened) {
    // The job goes on with the connection that is down; the retries go on in the background.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(RetryPause::first);
    log_failure(*log, {Operation::reach_server, {}, address, seconds},
                "Could not reopen the connection to {} ({}); retrying in {} s", debug_form(address),
                opened.error(), seconds.count());
    stored.attempt_failed();
    // Passing false makes the loop wait RetryPause::first before connecting, as the log line just
    // said.
    spawn(co_await asio::this_coro::executor, "reopen",
          reopen_until_done(stored.watch(), std::move(address), {}, false));
    co_return current;
  }
  stored.replace(std::move(*opened));
  log->info("Reopened the connection to {}", debug_form(address));
  co_return stored.current();
}

}  // namespace vesper::app::job
