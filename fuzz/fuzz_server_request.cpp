// One request payload as the development servers read it from a client: reading never crashes for
// either service, and a call message it accepts writes back as one that reads again and writes
// the same text.

#include <simdjson.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "auth/src/types/protocol.hpp"
#include "fuzz/fail.hpp"
#include "fuzz/same_as_tree.hpp"
#include "json/document.hpp"
#include "rpc/envelope.hpp"
#include "server/src/types/protocol.hpp"

namespace {

using namespace vesper;

// The servers parse in place, from a receive buffer with simdjson's padding after the payload.
template <class Request>
void check_request(json::Parser& parser, std::string_view payload, std::string& padded) {
  using Message = rpc::CallMessage<Request>;
  padded.assign(payload);
  padded.append(simdjson::SIMDJSON_PADDING, '\0');
  const std::string_view in_place = std::string_view(padded).substr(0, payload.size());
  fuzz::check_same_as_tree<Message>(parser, in_place, true);
  const auto first = json::decode<Message>(parser, in_place, true);
  if (!first) return;

  const std::string written = json::encode(*first);
  const auto second = json::decode<Message>(parser, written);
  if (!second) {
    fuzz::fail(("re-encoded request rejected: " + second.error().describe()).c_str(), payload,
               written);
  }
  if (json::encode(*second) != written)
    fuzz::fail("re-encoded request reads differently", payload, written);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static json::Parser parser;
  static std::string padded;
  const std::string_view payload(reinterpret_cast<const char*>(data), size);
  check_request<chat::VesperChatRequest>(parser, payload, padded);
  check_request<auth::VesperAuthRequest>(parser, payload, padded);
  return 0;
}
