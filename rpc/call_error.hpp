#pragma once
// How one call can fail in the transport or the call machinery, as opposed to a service's own
// ErrorCode answer.

#include <optional>
#include <string>

#include "rpc/envelope.hpp"

namespace vesper::rpc {

struct CallError {
  enum class Kind {
    Shutdown,          // the connection driver is gone, or went away before answering
    Send,              // encoding or queuing this call's request failed
    Receive,           // reading or decoding failed while this call was in flight
    DeadlineExceeded,  // no answer before the call's deadline
    Server,            // the server answered with a CallFailure
  };

  Kind kind = Kind::Shutdown;
  std::string detail;                  // the error's description, for Send and Receive
  std::optional<CallFailure> failure;  // for Server

  static CallError shutdown() { return {Kind::Shutdown, {}, {}}; }
  static CallError deadline_exceeded() { return {Kind::DeadlineExceeded, {}, {}}; }
  static CallError send(std::string detail) { return {Kind::Send, std::move(detail), {}}; }
  static CallError receive(std::string detail) { return {Kind::Receive, std::move(detail), {}}; }
  static CallError server(CallFailure failure) { return {Kind::Server, {}, std::move(failure)}; }
};

// The log form: "Shutdown", "DeadlineExceeded", or the kind's name with its error in parentheses,
// for example "Receive(not JSON: ...)" or "Server(Other: internal failure)".
std::string to_string(const CallError& error);

struct ClientConfig {
  std::size_t in_flight_limit = 1000;  // written, unanswered requests per connection
  std::size_t pending_capacity = 100;  // calls queued between callers and the driver
};

}  // namespace vesper::rpc
