// The per-application store file as the shell reads it at start: reading never crashes, and a
// file it accepts writes back as one that reads to the same entries, and writing that again gives
// the same bytes.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "src/shell/store_file.hpp"

namespace {

[[noreturn]] void fail(const char* what, std::string_view input, std::string_view written) {
  std::fprintf(stderr, "%s\n  input:   %.*s\n  written: %.*s\n", what,
               static_cast<int>(input.size()), input.data(), static_cast<int>(written.size()),
               written.data());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vesper::shell;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto first = decode_store(input);
  if (!first) return 0;

  const std::string written = encode_store(*first);
  const auto second = decode_store(written);
  if (!second)
    fail(("re-encoded store rejected: " + second.error().message).c_str(), input, written);
  if (second->entries() != first->entries())
    fail("re-encoded store reads differently", input, written);
  if (encode_store(*second) != written) fail("writing is not stable", input, written);
  return 0;
}
