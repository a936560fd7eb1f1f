/*
 * Turns a token and its candidate users into one Caller. A remembered pair is answered at once;
 * otherwise a detached task goes through every candidate and host name, calling the authentication
 * server, and hands the outcome back through a shared Pending. Concurrent requests share one
 * client and one map of accepted pairs under a mutex, which is never held across a suspension.
 * Each request has its own Pending, touched by the task only through a handler posted to the
 * request's executor.
 */
#include "devserver/token_validator.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "shared/log.hpp"

namespace vesper::devserver {
namespace {

constexpr std::size_t max_remembered = 4096;

// The outcome of a check, handed from the validator's task to the waiting request.
struct Pending {
  // The timer never expires by itself; it serves as an event, and a wait on it ends only through
  // cancellation.
  explicit Pending(const asio::any_io_executor& executor)
      : done(executor, asio::steady_timer::time_point::max()) {}
  asio::steady_timer done;  // cancelled once `caller` is set
  std::optional<Caller> caller;
};

}  // namespace

TokenValidator::TokenValidator(asio::any_io_executor executor, ValidatorOptions options)
    : executor_(std::move(executor)),
      options_(std::move(options)),
      log_(log::get("vesper_devserver::chat")) {}

asio::awaitable<Caller> TokenValidator::identify(TokenClaim claim) {
  for (const auto& userid : claim.candidates) {
    if (remembered(claim.stoken, userid)) co_return Caller{Caller::Status::Verified, userid};
  }
  // With nobody to ask about, the answer is a refusal without any round trip.
  if (claim.candidates.empty()) co_return Caller{Caller::Status::Refused, {}};

  const auto here = co_await asio::this_coro::executor;
  auto pending = std::make_shared<Pending>(here);
  // The captured shared_ptr keeps the validator alive until the task ends, so the validator must
  // itself be owned by a shared_ptr.
  asio::co_spawn(
      executor_,
      [self = shared_from_this(), claim = std::move(claim), pending,
       here]() mutable -> asio::awaitable<void> {
        // The waiting request must hear back whatever happens here.
        Caller caller{Caller::Status::Unavailable, {}};
        try {
          caller = co_await self->ask(std::move(claim));
        } catch (const std::exception& error) {
          self->log_->error("Checking a server token failed: {}", error.what());
        }
        // Setting the result on the request's own executor keeps it from racing with the loop
        // below, which reads `caller` without a lock.
        asio::post(here, [pending, caller = std::move(caller)]() mutable {
          pending->caller = std::move(caller);
          pending->done.cancel();
        });
      },
      asio::detached);

  // The wait ends both when the result arrives and when the request is cancelled, so `caller`
  // decides which it was. After a cancellation the task still runs on, holds Pending alive, and
  // can still remember a valid pair.
  while (!pending->caller) {
    co_await pending->done.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
    const auto state = co_await asio::this_coro::cancellation_state;
    if (!pending->caller && state.cancelled() != asio::cancellation_type::none) {
      throw std::system_error(asio::error::operation_aborted);
    }
  }
  co_return std::move(*pending->caller);
}

// Refused needs a definite no for each candidate: Invalid then Unavailable gives Unavailable,
// while Unavailable then Valid still gives Verified.
asio::awaitable<Caller> TokenValidator::ask(TokenClaim claim) {
  bool unavailable = false;
  for (const auto& userid : claim.candidates) {
    switch (co_await check(claim.stoken, userid)) {
      case Verdict::Valid:
        remember(claim.stoken, userid);
        co_return Caller{Caller::Status::Verified, userid};
      case Verdict::Unavailable:
        unavailable = true;
        break;
      case Verdict::Invalid:
        break;
    }
  }
  co_return Caller{unavailable ? Caller::Status::Unavailable : Caller::Status::Refused, {}};
}

asio::awaitable<TokenValidator::Verdict> TokenValidator::check(const std::string& stoken,
                                                               const std::string& userid) {
  bool unavailable = false;
  for (const auto& host : options_.host_names) {
    auto client = co_await connection();
    if (!client) co_return Verdict::Unavailable;
    // The deadline is taken anew for each host, so three hosts at the default 5 seconds allow up
    // to 15 seconds of calls per candidate.
    const rpc::CallContext context{rpc::WallClock::now() + options_.call_timeout, {}};
    // Built before the co_await: GCC 12 relocates braced temporaries that live across a
    // suspension bytewise, which breaks strings holding their text inline.
    auth::VesperAuthRequest request =
        auth::requests::ServerTokenValidation{stoken, userid, options_.server_id, host, port_};
    auto outcome = co_await client->service().call(context, std::move(request),
                                                   "VesperAuth.server_token_validation");
    if (!outcome) {
      log_->warn("Validating a server token failed: {}", rpc::to_string(outcome.error()));
      unavailable = true;
      continue;
    }
    const auto* answer = std::get_if<auth::responses::ServerTokenValidation>(&*outcome);
    if (!answer) {
      log_->warn("The authentication server answered a token validation with {}",
                 json::variant_name(*outcome));
      unavailable = true;
      continue;
    }
    if (answer->value) co_return Verdict::Valid;
  }
  co_return unavailable ? Verdict::Unavailable : Verdict::Invalid;
}

// The lock is dropped before connecting, since the coroutine may resume on another thread. Two
// tasks may therefore connect at once; the later one replaces the stored client, and each caller
// works with the copy it was given.
asio::awaitable<std::optional<auth::VesperAuthClient>> TokenValidator::connection() {
  {
    std::lock_guard lock(mutex_);
    if (client_ && client_->is_connected()) co_return client_;
  }
  auto connected = co_await auth::VesperAuthClient::connect(options_.auth_address);
  if (!connected) {
    log_->warn("Cannot reach the authentication server at {}: {}", options_.auth_address,
               connected.error());
    co_return std::nullopt;
  }
  std::lock_guard lock(mutex_);
  client_ = std::move(*connected);
  co_return client_;
}

bool TokenValidator::remembered(const std::string& stoken, const std::string& userid) {
  std::lock_guard lock(mutex_);
  const auto found = valid_until_.find({stoken, userid});
  if (found == valid_until_.end()) return false;
  // An entry made at second 100 with a lifetime of 30 counts at 129 and is gone at 130, the same
  // boundary the sweep in remember() uses.
  if (options_.clock() < found->second) return true;
  valid_until_.erase(found);
  return false;
}

void TokenValidator::remember(const std::string& stoken, const std::string& userid) {
  const WallTime now = options_.clock();
  std::lock_guard lock(mutex_);
  // Expired pairs go first; if 4096 are still live, all are dropped, which costs only repeated
  // round trips.
  if (valid_until_.size() >= max_remembered) {
    std::erase_if(valid_until_, [&](const auto& entry) { return entry.second <= now; });
    if (valid_until_.size() >= max_remembered) valid_until_.clear();
  }
  valid_until_[{stoken, userid}] = now + options_.cache_lifetime;
}

}  // namespace vesper::devserver
