#pragma once
// The check shared by the response fuzzers: whatever the reader accepts, the writer writes back in
// a form the reader accepts again as the same value, and writing that value again gives the same
// text; the driver's reader accepts and rejects exactly the same payloads; and the fast path agrees
// with the tree.

#include <string>
#include <string_view>

#include "fuzz/fail.hpp"
#include "fuzz/same_as_tree.hpp"
#include "json/document.hpp"
#include "rpc/envelope.hpp"
#include "rpc/response_reader.hpp"

// tl::expected 1.0.0 compares expected<void, E> through *lhs == *rhs, which does not compile; the
// answers that carry no value on success (LeaveServer, CreateLoginFlow, ...) need this overload.
// Later releases of the library carry the same one.
namespace tl {
template <class E, class F>
constexpr bool operator==(const expected<void, E>& lhs, const expected<void, F>& rhs) {
  return lhs.has_value() == rhs.has_value() && (lhs.has_value() || lhs.error() == rhs.error());
}
}  // namespace tl

namespace vesper::fuzz {

template <class Response>
bool same_response(const rpc::CallResponse<Response>& a, const rpc::CallResponse<Response>& b) {
  if (a.request_id != b.request_id || a.message.has_value() != b.message.has_value()) return false;
  if (a.message) return *a.message == *b.message;
  return a.message.error().kind == b.message.error().kind &&
         a.message.error().detail == b.message.error().detail;
}

template <class Response>
void check_roundtrip(json::Parser& parser, std::string_view payload) {
  using Answer = rpc::CallResponse<Response>;
  check_same_as_tree<Answer>(parser, payload, false);
  const auto first = json::decode<Answer>(parser, payload);
  // The driver's reader, which splits the envelope off, reads every payload as this one does.
  const auto split = rpc::read_response<Response>(parser, payload, false);
  if (split.has_value() != first.has_value()) {
    fail("the split envelope is read differently", payload, split ? "accepted" : "rejected");
  }
  if (split && !same_response(*first, *split)) {
    fail("the split envelope reads another value", payload, json::encode(*split));
  }
  if (!split && split.error().describe() != first.error().describe()) {
    fail("the split envelope fails otherwise", payload, split.error().describe());
  }
  if (!first) return;

  const std::string written = json::encode(*first);
  const auto second = json::decode<Answer>(parser, written);
  if (!second) {
    fail(("re-encoded response rejected: " + second.error().describe()).c_str(), payload, written);
  }
  if (!same_response(*first, *second))
    fail("re-encoded response reads differently", payload, written);
  if (json::encode(*second) != written) fail("writing is not stable", payload, written);
}

}  // namespace vesper::fuzz
