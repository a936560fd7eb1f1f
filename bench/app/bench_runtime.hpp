#pragma once
// What the client-core benchmarks share: a pool of threads running one io_context, running a
// coroutine to its end from plain code with a bound on the wait (both as the tests have them),
// and the value of a set-up call.

#include <stdexcept>
#include <tl/expected.hpp>
#include <type_traits>
#include <utility>

#include "devserver/tests/threads.hpp"
#include "rpc/envelope.hpp"
#include "shared/error_code.hpp"

namespace vesper::bench {

// A pool of threads running one io_context until destroyed.
using Pool = devserver::testing::ServerLoop;
using devserver::testing::run_blocking;

// The value of a set-up call that must succeed.
template <class T>
T value_of(rpc::Operation<tl::expected<T, ErrorCode>> answer) {
  if (!answer || !*answer) throw std::runtime_error("a setup call failed");
  if constexpr (!std::is_void_v<T>) return std::move(**answer);
}

}  // namespace vesper::bench
