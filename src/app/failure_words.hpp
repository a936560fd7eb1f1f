#pragma once
// Failures in plain words: the sentence the window shows for a failure the log reports, built from
// what was being done and why it failed, and saying what the user can do. The log line stays as it
// is, for the log's readers; the code that writes it gives the line its Failure as a note (see
// log_failure), which the window reads beside the line.

#include <spdlog/spdlog.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "rpc/call_error.hpp"
#include "shared/error_code.hpp"
#include "shared/recent_log.hpp"

namespace vesper::app {

// What was being done when it failed.
enum class Operation {
  request_login_code,  // "Create Account" and "Send Login Code": both ask for a code by e-mail
  finish_login,        // "Login" in the Auth Code window
  fetch_account,       // the account's record, at sign-in and after a change of its servers
  add_server,          // "Add Server": the server joins the account's list
  join_server,
  leave_server,
  remove_server,  // from the account's list, after leaving it
  fetch_server,
  create_room,
  delete_room,
  fetch_rooms,
  send_message,
  sign_out,
  delete_account,
  reach_server,  // a joined server reached again after it was lost
};

// Why: nothing more known, the ErrorCode a server answered or a job reports, or the call's own
// failure.
using FailureCause = std::variant<std::monostate, ErrorCode, rpc::CallError::Kind>;

struct Failure {
  Failure(Operation operation_in, FailureCause cause_in, std::string subject_in = {},
          std::optional<std::chrono::seconds> retry_in_in = std::nullopt, bool quiet_in = false)
      : operation(operation_in),
        cause(cause_in),
        subject(std::move(subject_in)),
        retry_in(retry_in_in),
        quiet(quiet_in) {}

  Operation operation;
  FailureCause cause;
  // What it concerned, as the user knows it: an address, a room's name. Empty: left unnamed.
  std::string subject;
  std::optional<std::chrono::seconds> retry_in;  // when it is tried again by itself
  // Nothing the user did or can mend (such as the empty address of an account without servers):
  // listed with the log's lines, never raised as a notice.
  bool quiet = false;
};

// What failed, then what the user can do, as one or two sentences.
std::string plain_words(const Failure& failure);

// The failure of an operation as the window tells it, from the note a log line carries; absent for
// a line that carries no Failure.
const Failure* failure_of(const log::RecentLine& line);

// Writes the log line at error level, with `failure` as its note.
template <class... Args>
void log_failure(spdlog::logger& log, Failure failure, fmt::format_string<Args...> format,
                 Args&&... args) {
  const log::NotedLines noted(std::move(failure));
  log.error(format, std::forward<Args>(args)...);
}

}  // namespace vesper::app
