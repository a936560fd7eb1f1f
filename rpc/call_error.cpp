/*
 * Turns a call error into text by its kind, adding the detail only where that kind carries one.
 */
#include "rpc/call_error.hpp"

#include <fmt/format.h>

namespace vesper::rpc {

std::string to_string(const CallError& error) {
  switch (error.kind) {
    case CallError::Kind::Shutdown:
      return "Shutdown";
    case CallError::Kind::DeadlineExceeded:
      return "DeadlineExceeded";
    case CallError::Kind::Send:
      return fmt::format("Send({})", error.detail);
    case CallError::Kind::Receive:
      return fmt::format("Receive({})", error.detail);
    case CallError::Kind::Server:
      if (!error.failure) return "Server";
      return fmt::format("Server({}: {})", to_string(error.failure->kind), error.failure->detail);
  }
  // Reached only when `kind` holds none of the enumerators, since each case above returns.
  return "Shutdown";
}

}  // namespace vesper::rpc
