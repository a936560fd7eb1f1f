#pragma once
// What every background job is made of: starting it detached, opening its connection, handling
// each kind of failure by the row of the failure table the job follows, and calling over a
// server's stored connection, which is reopened when it is found lost.

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <type_traits>
#include <utility>
#include <variant>

#include "rpc/typed_call.hpp"
#include "server/src/types/client.hpp"
#include "shared/error_code.hpp"
#include "shared/log.hpp"
#include "src/app/channel.hpp"
#include "src/app/failure_words.hpp"
#include "src/app/job_edge.hpp"
#include "src/types/stored_chat_client.hpp"

namespace vesper::app::job {

inline constexpr const char* app_log_target = "vesper_client::app";

// Starts the job detached on the runtime; an exception that escapes it ends it with an error line.
inline void spawn(const asio::any_io_executor& executor, std::string_view name,
                  asio::awaitable<void> job, const char* log_target = app_log_target) {
  asio::co_spawn(executor, std::move(job), log_escaped_exception(name, log_target));
}

// The job with `in_flight` held until it ends, however it ends, so whoever started it can tell
// that it still runs.
inline asio::awaitable<void> holding(std::shared_ptr<void> in_flight, asio::awaitable<void> job) {
  (void)in_flight;  // released when this frame is destroyed
  co_await std::move(job);
}

// ---------------------------------------------------------------------------------------------
// Failure policies: one row of the jobs' failure table each.

enum class OnConnectFailure {
  report,  // UnableToConnectToServer
  log,     // "Failed to connect to server: " and the error's text
};
enum class OnCallError {
  report,  // RPCError
  end,     // quietly
};
enum class OnWrongVariant {
  report,  // RPCError
  end,     // quietly: the answer broke the protocol, there is nothing to tell
};
enum class OnErrorCode {
  report,  // the code as the server gave it
  end,     // quietly
};

struct FailurePolicy {
  OnConnectFailure connect_failure;
  OnCallError call_error;
  OnWrongVariant wrong_variant;
  OnErrorCode error_code;
};

// Jobs that tell their channel about every failure but an answer of the wrong kind.
inline constexpr FailurePolicy reports_failures{OnConnectFailure::report, OnCallError::report,
                                                OnWrongVariant::end, OnErrorCode::report};
// The dialogs' jobs: a connection that cannot be opened is only logged.
inline constexpr FailurePolicy logs_connect_failure{OnConnectFailure::log, OnCallError::report,
                                                    OnWrongVariant::end, OnErrorCode::report};
// Jobs that report only a connection that cannot be opened, and end quietly on the rest.
inline constexpr FailurePolicy reports_connect_failure{OnConnectFailure::report, OnCallError::end,
                                                       OnWrongVariant::end, OnErrorCode::end};
// The send job: whatever fails, its text goes back (with the reason).
inline constexpr FailurePolicy reports_everything{OnConnectFailure::report, OnCallError::report,
                                                  OnWrongVariant::report, OnErrorCode::report};

// A typed answer's value, with void as an empty marker.
template <class T>
using Value = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

// Where a job's failures go once its policy says they are reported.
using FailureSink = std::function<void(ErrorCode)>;

template <class Result>
FailureSink report_on(Sender<Result> sender) {
  return [sender = std::move(sender)](ErrorCode code) { sender.send(tl::unexpected(code)); };
}

// Applies one policy to the outcomes of a job's steps. Each take returns the step's value, or
// nothing once the failure has been dealt with and the job is to end.
class Outcomes {
 public:
  Outcomes(FailurePolicy policy, FailureSink sink, const char* log_target = app_log_target)
      : policy_(policy), sink_(std::move(sink)), log_target_(log_target) {}

  Outcomes with(FailurePolicy policy) const {
    Outcomes changed(policy, sink_, log_target_);
    changed.logged_as_ = logged_as_;
    return changed;
  }
  // What a failure it logs itself is, in the window's words: the operation and what it concerned.
  Outcomes about(Operation operation, std::string subject) const {
    Outcomes changed = *this;
    changed.logged_as_ = Failure(operation, {}, std::move(subject));
    return changed;
  }

  // The connection a connect step opened.
  template <class Client>
  std::optional<Client> take_connection(tl::expected<Client, std::string> opened) const {
    if (opened) return std::move(*opened);
    if (policy_.connect_failure == OnConnectFailure::report) {
      sink_(ErrorCode::UnableToConnectToServer);
    } else {
      const auto log = vesper::log::get(log_target_);
      if (logged_as_) {
        Failure failure = *logged_as_;
        failure.cause = ErrorCode::UnableToConnectToServer;
        log_failure(*log, std::move(failure), "Failed to connect to server: {}", opened.error());
      } else {
        log->error("Failed to connect to server: {}", opened.error());
      }
    }
    return std::nullopt;
  }

  // An answer that is a plain value (get_info, is_user_admin).
  template <class T>
  std::optional<T> take(rpc::Operation<T> answer) const {
    if (answer) return std::move(*answer);
    failed(answer.error());
    return std::nullopt;
  }

  // An answer that is a value or the server's ErrorCode.
  template <class T>
  std::optional<Value<T>> take(rpc::Operation<tl::expected<T, ErrorCode>> answer) const {
    if (!answer) {
      failed(answer.error());
      return std::nullopt;
    }
    if (!*answer) {
      if (policy_.error_code == OnErrorCode::report) sink_(answer->error());
      return std::nullopt;
    }
    if constexpr (std::is_void_v<T>) {
      return std::monostate{};
    } else {
      return std::move(**answer);
    }
  }

 private:
  void failed(const rpc::OperationError& error) const {
    const bool report = std::holds_alternative<rpc::CallError>(error)
                            ? policy_.call_error == OnCallError::report
                            : policy_.wrong_variant == OnWrongVariant::report;
    if (report) sink_(ErrorCode::RPCError);
  }

  FailurePolicy policy_;
  FailureSink sink_;
  const char* log_target_;
  std::optional<Failure> logged_as_;
};

// ---------------------------------------------------------------------------------------------
// Connections

// The pause before each further attempt to reach a server: 1 second, doubling up to 30.
struct RetryPause {
  static constexpr std::chrono::milliseconds first{std::chrono::seconds(1)};
  static constexpr std::chrono::milliseconds longest{std::chrono::seconds(30)};

  std::chrono::milliseconds next = first;

  // The pause to wait now; the one after it is twice as long.
  std::chrono::milliseconds take() {
    const auto length = next;
    next = std::min(next * 2, longest);
    return length;
  }
  void reset() { next = first; }
};

// True for the failures after which the connection cannot carry another call: it is gone, or it
// is wedged so that answers no longer arrive.
bool connection_lost(const rpc::OperationError& error);

// Reopens the stored connection of `generation` in the background unless someone already does or
// it was replaced: the first attempt at once, then after each RetryPause, until one succeeds or no
// record holds the stored connection any more.
void reopen(const asio::any_io_executor& executor, const types::StoredChatClient& stored,
            std::uint64_t generation, std::string address);

// The stored connection to use now: one already known to be down (its server closed it while it
// was idle, say) is first reopened here, or, when someone else already reopens it, once their
// attempt under way has ended.
asio::awaitable<types::StoredChatClient::Current> reopened_if_down(types::StoredChatClient stored,
                                                                   std::string address);

// One call over a server's stored connection. When it fails because the connection is lost, the
// connection is reopened for the jobs that come after; this call's failure stays its own.
template <class Call>
auto call_stored(types::StoredChatClient stored, std::string address, Call call)
    -> std::invoke_result_t<Call&, const chat::VesperChatClient&> {
  const auto [client, generation] = co_await reopened_if_down(stored, address);
  auto answer = co_await call(client);
  if (!answer && connection_lost(answer.error())) {
    reopen(co_await asio::this_coro::executor, stored, generation, std::move(address));
  }
  co_return answer;
}

}  // namespace vesper::app::job
