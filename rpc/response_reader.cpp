/*
 * Splits a response into its request id and the raw text of its message by matching one exact
 * layout, without parsing the message.
 */
#include "rpc/response_reader.hpp"

#include <charconv>

namespace vesper::rpc {

std::optional<SplitResponse> split_response(std::string_view payload) {
  constexpr std::string_view head = "{\"request_id\":";
  constexpr std::string_view middle = ",\"message\":";
  if (!payload.starts_with(head)) return std::nullopt;
  const char* const digits = payload.data() + head.size();
  const char* const end = payload.data() + payload.size();
  std::uint64_t request_id = 0;
  // A missing digit, a minus sign or a value beyond 64 bits is an error, so *digits below is read
  // only when a digit exists.
  const auto [after, error] = std::from_chars(digits, end, request_id);
  // JSON has no leading zeros; a fraction or an exponent leaves no comma after the digits.
  if (error != std::errc{} || (*digits == '0' && after - digits > 1)) return std::nullopt;
  const std::string_view rest(after, static_cast<std::size_t>(end - after));
  if (!rest.starts_with(middle)) return std::nullopt;
  std::string_view message = rest.substr(middle.size());
  // Drops the outer brace only: {"request_id":7,"message":{"a":1}} leaves {"a":1}, a view into the
  // payload.
  const std::size_t last = message.find_last_not_of(" \t\n\r");
  if (last == std::string_view::npos || message[last] != '}') return std::nullopt;
  return SplitResponse{request_id, message.substr(0, last)};
}

}  // namespace vesper::rpc
