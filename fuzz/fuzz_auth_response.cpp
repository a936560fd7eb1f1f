// One authentication-service answer payload: decoding never crashes, and what decodes survives a
// roundtrip.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "auth/src/types/protocol.hpp"
#include "fuzz/roundtrip.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static vesper::json::Parser parser;
  vesper::fuzz::check_roundtrip<vesper::auth::VesperAuthResponse>(
      parser, std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
