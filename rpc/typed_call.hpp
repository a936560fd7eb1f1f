#pragma once
// What a typed operation of a service client adds to a call: the answer must be the variant that
// was asked for. Anything else is a protocol violation, reported apart from a CallError so that the
// caller can end quietly as the protocol expects.

#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <variant>

#include "rpc/call_error.hpp"

namespace vesper::rpc {

struct UnexpectedResponse {
  std::string_view expected;  // the variant asked for
  std::string_view received;  // the variant that came back
};

using OperationError = std::variant<CallError, UnexpectedResponse>;

template <class T>
using Operation = tl::expected<T, OperationError>;

std::string to_string(const OperationError& error);

}  // namespace vesper::rpc
