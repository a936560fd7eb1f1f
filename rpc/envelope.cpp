#include "rpc/envelope.hpp"

namespace vesper::rpc {

Duration time_left(WallClock::time_point deadline, WallClock::time_point now) {
  if (deadline <= now) return {};
  const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - now).count();
  return {static_cast<std::uint64_t>(left / 1'000'000'000),
          static_cast<std::uint32_t>(left % 1'000'000'000)};
}

CallContext current_context() {
  return CallContext{WallClock::now() + std::chrono::seconds(10), TraceContext{}};
}

void write_cancel_payload(std::string& out, const TraceContext& trace_context,
                          std::uint64_t request_id) {
  json::Writer writer(out);
  json::write_alternative(writer, CancelMessage{trace_context, request_id});
}

std::string_view to_string(CallFailureKind kind) {
  static constexpr std::string_view names[] = {"NotFound",
                                               "PermissionDenied",
                                               "ConnectionRefused",
                                               "ConnectionReset",
                                               "ConnectionAborted",
                                               "NotConnected",
                                               "AddrInUse",
                                               "AddrNotAvailable",
                                               "BrokenPipe",
                                               "AlreadyExists",
                                               "WouldBlock",
                                               "InvalidInput",
                                               "InvalidData",
                                               "TimedOut",
                                               "WriteZero",
                                               "Interrupted",
                                               "Other",
                                               "UnexpectedEof"};
  const auto index = static_cast<std::size_t>(kind);
  return index < std::size(names) ? names[index] : "Other";
}

}  // namespace vesper::rpc
