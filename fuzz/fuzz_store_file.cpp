// The per-application store file as the shell reads it at start: reading never crashes, and a
// file it accepts writes back as one that reads to the same entries, and writing that again gives
// the same bytes. Salvaging a damaged file (whatever its header says) keeps only entries that
// write back as a whole file, and a whole file loses nothing to salvage.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fail.hpp"
#include "src/shell/store_file.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vesper::shell;
  using vesper::fuzz::fail;
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  const SalvagedStore salvaged = salvage_store(input);
  const std::string rewritten = encode_store(salvaged.store);
  const auto reread = decode_store(rewritten);
  if (!reread)
    fail(("salvaged entries rejected: " + reread.error().message).c_str(), input, rewritten);
  if (reread->entries() != salvaged.store.entries())
    fail("salvaged entries read differently", input, rewritten);

  const auto first = decode_store(input);
  if (first.has_value() != salvaged.damage.empty())
    fail("salvage and the strict reader disagree on damage", input, rewritten);
  if (!first) return 0;
  if (salvaged.store.entries() != first->entries())
    fail("salvage lost entries of a whole file", input, rewritten);

  const std::string written = encode_store(*first);
  const auto second = decode_store(written);
  if (!second)
    fail(("re-encoded store rejected: " + second.error().message).c_str(), input, written);
  if (second->entries() != first->entries())
    fail("re-encoded store reads differently", input, written);
  if (encode_store(*second) != written) fail("writing is not stable", input, written);
  return 0;
}
