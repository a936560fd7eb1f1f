/*
 * Turns a typed operation's failure into text, handing a CallError to its own overload and
 * spelling out a variant mismatch here.
 */
#include "rpc/typed_call.hpp"

#include <fmt/format.h>

namespace vesper::rpc {

std::string to_string(const OperationError& error) {
  if (const auto* call_error = std::get_if<CallError>(&error)) return to_string(*call_error);
  const auto& unexpected = std::get<UnexpectedResponse>(error);
  return fmt::format("UnexpectedResponse(asked for {}, received {})", unexpected.expected,
                     unexpected.received);
}

}  // namespace vesper::rpc
