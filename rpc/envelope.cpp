/*
 * Turns a call's context into the JSON that goes ahead of its request, builds cancellations and
 * names failure kinds. The request head is assembled on the stack by small put helpers, each of
 * which writes at a cursor and returns the new end, and is then appended to the output once.
 * Deadlines are kept absolute and become a remaining time only as the head is written.
 */
#include "rpc/envelope.hpp"

#include <charconv>
#include <cstring>

namespace vesper::rpc {
namespace {

// Appends `text` at `at` and returns the end of what was written.
template <std::size_t N>
char* put(char* at, const char (&text)[N]) {
  // N counts the literal's terminating zero, which must not reach the output.
  std::memcpy(at, text, N - 1);
  return at + N - 1;
}

char* put(char* at, std::string_view text) {
  std::memcpy(at, text.data(), text.size());
  return at + text.size();
}

// Writes `value` in decimal; the caller's buffer has room for the longest number.
char* put_number(char* at, std::uint64_t value) {
  // The largest 64-bit value, 18446744073709551615, has 20 digits, so to_chars cannot run out of
  // room and its error code needs no check.
  constexpr std::size_t most_digits = 20;
  return std::to_chars(at, at + most_digits, value).ptr;
}

// The trace ids of every call the client makes are zero.
constexpr std::string_view zero_trace_id = "[0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0]";

char* put_trace_id(char* at, const std::array<std::uint8_t, 16>& trace_id) {
  // The loop below would give the same bytes; this replaces sixteen conversions with one copy.
  if (trace_id == std::array<std::uint8_t, 16>{}) return put(at, zero_trace_id);
  *at++ = '[';
  for (std::size_t i = 0; i < trace_id.size(); ++i) {
    if (i != 0) *at++ = ',';
    at = put_number(at, trace_id[i]);
  }
  *at++ = ']';
  return at;
}

}  // namespace

// Leaves the Request object and its outer wrapper open: the caller must append the message and
// then two closing braces, as write_request_payload does.
void write_request_head(std::string& out, const CallContext& context, std::uint64_t id,
                        WallClock::time_point now) {
  // Every call writes one of these, so it is put together in place rather than through the
  // record writer, whose output for RequestMessage it matches byte for byte.
  const Duration left = time_left(context.deadline, now);
  const TraceContext& trace = context.trace_context;
  // Nothing below checks for room, so a longer key or a new field has to be counted against this
  // size.
  char text[320];  // the longest head is about 280 bytes
  char* at = put(text, "{\"Request\":{\"context\":{\"deadline\":{\"secs\":");
  at = put_number(at, left.secs);
  at = put(at, ",\"nanos\":");
  at = put_number(at, left.nanos);
  at = put(at, "},\"trace_context\":{\"trace_id\":");
  at = put_trace_id(at, trace.trace_id);
  at = put(at, ",\"span_id\":");
  at = put_number(at, trace.span_id);
  at = put(at, ",\"sampling_decision\":\"");
  at = put(at, json::name_of(trace.sampling_decision));
  at = put(at, "\"}},\"id\":");
  at = put_number(at, id);
  at = put(at, ",\"message\":");
  out.append(text, static_cast<std::size_t>(at - text));
}

Duration time_left(WallClock::time_point deadline, WallClock::time_point now) {
  // Without this, a deadline already passed would give a negative count that the casts turn into a
  // huge unsigned time.
  if (deadline <= now) return {};
  const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - now).count();
  // For 9,999,500,000 ns left this gives 9 secs and 999,500,000 nanos.
  return {static_cast<std::uint64_t>(left / 1'000'000'000),
          static_cast<std::uint32_t>(left % 1'000'000'000)};
}

CallContext current_context() {
  return CallContext{WallClock::now() + std::chrono::seconds(10), TraceContext{}};
}

void write_cancel_payload(std::string& out, const TraceContext& trace_context,
                          std::uint64_t request_id) {
  json::Writer writer(out);
  // Gives {"Cancel":{...}}, the tagged form of CallMessage, without building a variant.
  json::write_alternative(writer, CancelMessage{trace_context, request_id});
}

std::string_view to_string(CallFailureKind kind) {
  // A name's position is its enumerator's value, so both lists must keep the same order.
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
