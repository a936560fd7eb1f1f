#pragma once
// Reading a CallResponse as the driver receives one answer after another. Servers write the
// envelope the same way every time, `{"request_id":N,"message":...}` without blanks, so the
// envelope is split off by hand and only the message goes through the JSON reader. Anything else
// is read whole, and an envelope split off this way is accepted only where reading it whole
// would accept it, with the same value; every failure is worded by the whole-document reader.

#include <cstdint>
#include <optional>
#include <string_view>
#include <tl/expected.hpp>

#include "json/document.hpp"
#include "rpc/envelope.hpp"

namespace vesper::rpc {

struct SplitResponse {
  std::uint64_t request_id = 0;
  std::string_view message;  // the text of the "message" member's value, blanks after it included
};

// The parts of `payload` when it is `{"request_id":N,"message":` (N a JSON integer within 64
// bits), then the message, then `}` and blanks at most; nothing otherwise.
std::optional<SplitResponse> split_response(std::string_view payload);

template <class Response>
tl::expected<CallResponse<Response>, json::ReadError> read_response(json::Parser& parser,
                                                                    std::string_view payload,
                                                                    bool padded) {
  if (const auto split = split_response(payload)) {
    CallResponse<Response> response{split->request_id, {}};
    // The message sits one level inside the envelope, which the nesting limit counts. What
    // follows it in the payload (the envelope's brace, then the padding) is readable, so a padded
    // payload's message is read where it lies.
    if (parser.read_fast(split->message, padded, response.message, 2)) return response;
  }
  return json::decode<CallResponse<Response>>(parser, payload, padded);
}

}  // namespace vesper::rpc
