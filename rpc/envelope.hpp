#pragma once
// The call envelope around every service request and response: CallMessage from client to server
// (a request or a cancellation) and CallResponse from server to client.

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <tl/expected.hpp>
#include <variant>

#include "json/codec.hpp"

namespace vesper::rpc {

using WallClock = std::chrono::system_clock;

enum class SamplingDecision : std::uint8_t { Sampled, Unsampled };

constexpr std::array<std::string_view, 2> enum_names(const SamplingDecision*) {
  return {"Sampled", "Unsampled"};
}

struct TraceContext {
  std::array<std::uint8_t, 16> trace_id{};  // least significant byte first
  std::uint64_t span_id = 0;
  SamplingDecision sampling_decision = SamplingDecision::Unsampled;
};

constexpr auto describe(const TraceContext*) {
  return json::record("TraceContext", json::field("trace_id", &TraceContext::trace_id),
                      json::field("span_id", &TraceContext::span_id),
                      json::field("sampling_decision", &TraceContext::sampling_decision));
}

// Time left until a deadline, as it travels: relative, never a clock reading.
struct Duration {
  std::uint64_t secs = 0;
  std::uint32_t nanos = 0;

  auto operator<=>(const Duration&) const = default;
};

constexpr auto describe(const Duration*) {
  return json::record("Duration", json::field("secs", &Duration::secs),
                      json::field("nanos", &Duration::nanos));
}

// Time left from `now` until `deadline`; zero once it has passed.
Duration time_left(WallClock::time_point deadline, WallClock::time_point now);

// A call's context inside the client: an absolute deadline and the trace identifiers.
struct CallContext {
  WallClock::time_point deadline;
  TraceContext trace_context;
};

// A fresh context as every call uses: ten seconds from now, trace and span ids zero, unsampled.
CallContext current_context();

// The context as it is written, with the deadline made relative at encoding time.
struct WireContext {
  Duration deadline;
  TraceContext trace_context;
};

constexpr auto describe(const WireContext*) {
  return json::record("CallContext", json::field("deadline", &WireContext::deadline),
                      json::field("trace_context", &WireContext::trace_context));
}

template <class Request>
struct RequestMessage {
  WireContext context;
  std::uint64_t id = 0;
  Request message;
};

template <class Request>
constexpr auto describe(const RequestMessage<Request>*) {
  return json::record("Request", json::field("context", &RequestMessage<Request>::context),
                      json::field("id", &RequestMessage<Request>::id),
                      json::field("message", &RequestMessage<Request>::message));
}

struct CancelMessage {
  TraceContext trace_context;
  std::uint64_t request_id = 0;
};

constexpr auto describe(const CancelMessage*) {
  return json::record("Cancel", json::field("trace_context", &CancelMessage::trace_context),
                      json::field("request_id", &CancelMessage::request_id));
}

template <class Request>
using CallMessage = std::variant<RequestMessage<Request>, CancelMessage>;

// Kinds a server reports when it failed to run a call. Note 16 is Other and 17 UnexpectedEof;
// codes the client does not know read as Other.
enum class CallFailureKind : std::uint32_t {
  NotFound = 0,
  PermissionDenied = 1,
  ConnectionRefused = 2,
  ConnectionReset = 3,
  ConnectionAborted = 4,
  NotConnected = 5,
  AddrInUse = 6,
  AddrNotAvailable = 7,
  BrokenPipe = 8,
  AlreadyExists = 9,
  WouldBlock = 10,
  InvalidInput = 11,
  InvalidData = 12,
  TimedOut = 13,
  WriteZero = 14,
  Interrupted = 15,
  Other = 16,
  UnexpectedEof = 17,
};

std::string_view to_string(CallFailureKind kind);

struct CallFailure {
  CallFailureKind kind = CallFailureKind::Other;
  std::string detail;
};

constexpr auto describe(const CallFailure*) {
  return json::record("CallFailure", json::field("kind", &CallFailure::kind),
                      json::field("detail", &CallFailure::detail));
}

template <class Response>
struct CallResponse {
  std::uint64_t request_id = 0;
  tl::expected<Response, CallFailure> message;
};

template <class Response>
constexpr auto describe(const CallResponse<Response>*) {
  return json::record("CallResponse",
                      json::field("request_id", &CallResponse<Response>::request_id),
                      json::field("message", &CallResponse<Response>::message));
}

// Writes what a request payload holds before its service request, up to `"message":`: the same
// bytes as the CallMessage codec's, written in one append.
void write_request_head(std::string& out, const CallContext& context, std::uint64_t id,
                        WallClock::time_point now);

// Writes the request payload of a call straight from its parts, the deadline measured at `now`.
template <class Request>
void write_request_payload(std::string& out, const CallContext& context, std::uint64_t id,
                           const Request& request, WallClock::time_point now) {
  write_request_head(out, context, id, now);
  json::Writer writer(out);
  json::write(writer, request);
  writer.raw("}}");
}

void write_cancel_payload(std::string& out, const TraceContext& trace_context,
                          std::uint64_t request_id);

}  // namespace vesper::rpc

namespace vesper::json {

template <>
struct Codec<rpc::CallFailureKind> {
  static void write(Writer& writer, rpc::CallFailureKind kind) {
    writer.unsigned_integer(static_cast<std::uint32_t>(kind));
  }
  static Status read(Element element, rpc::CallFailureKind& out) {
    std::uint32_t code = 0;
    if (auto status = json::read(element, code); !status) return status;
    out = code <= 17 ? static_cast<rpc::CallFailureKind>(code) : rpc::CallFailureKind::Other;
    return {};
  }
  static bool read_fast(TokenReader& in, rpc::CallFailureKind& out, Level level) {
    std::uint32_t code = 0;
    if (!json::read_fast(in, code, level)) return false;
    out = code <= 17 ? static_cast<rpc::CallFailureKind>(code) : rpc::CallFailureKind::Other;
    return true;
  }
};

}  // namespace vesper::json
