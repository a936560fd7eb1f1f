// The preferences' stored text, as the shell's store hands it back: reading never crashes, and
// what reads survives a roundtrip.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "src/app/preferences.hpp"

namespace {

[[noreturn]] void fail(const char* what, std::string_view input, std::string_view written) {
  std::fprintf(stderr, "%s\n  input:   %.*s\n  written: %.*s\n", what,
               static_cast<int>(input.size()), input.data(), static_cast<int>(written.size()),
               written.data());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vesper::app;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto first = read_preferences(input);
  if (!first) return 0;

  // Everything read was kept as written, so it writes back.
  const auto written = write_preferences(*first);
  if (!written)
    fail(("read preferences not written: " + written.error().describe()).c_str(), input, "");
  const auto second = read_preferences(*written);
  if (!second)
    fail(("written preferences rejected: " + second.error().describe()).c_str(), input, *written);
  if (*second != *first) fail("written preferences read differently", input, *written);
  if (write_preferences(*second) != written) fail("writing is not stable", input, *written);
  return 0;
}
