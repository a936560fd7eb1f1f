#include "json/document.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>

namespace vesper::json {
namespace {

// The parser's own depth check leaves out an empty container at the deepest level, so one level
// more is parsed and this scan finds containers below the limit, empty ones included.
//
// It reads the parsed document's tape (simdjson's documented layout: one 64-bit word per value,
// the type character in the top byte; an opening bracket holds the index just past its closing
// one in the low 32 bits; numbers take a second word) instead of walking the DOM, and it jumps
// over every container too small to hold the remaining levels: each level inside one costs at
// least two words, its opening and its closing bracket. So a long array of small records costs
// one step per record.
bool too_deep(const simdjson::dom::document& document) {
  const std::uint64_t* tape = document.tape.get();
  constexpr std::uint64_t payload_mask = 0x00FFFFFFFFFFFFFF;
  const std::size_t end = static_cast<std::size_t>(tape[0] & payload_mask) - 1;  // closing root
  std::size_t depth = 0;
  std::size_t index = 1;
  while (index < end) {
    const std::uint64_t word = tape[index];
    switch (static_cast<char>(word >> 56)) {
      case '[':
      case '{': {
        ++depth;
        if (depth > max_nesting) return true;
        const auto after = static_cast<std::size_t>(static_cast<std::uint32_t>(word));
        const std::size_t inside = after - index - 2;
        const std::size_t levels_to_limit = max_nesting + 1 - depth;
        if (inside < 2 * levels_to_limit) {
          index = after;
          --depth;
        } else {
          ++index;
        }
        break;
      }
      case ']':
      case '}':
        --depth;
        ++index;
        break;
      case 'l':
      case 'u':
      case 'd':
        index += 2;
        break;
      default:
        ++index;
        break;
    }
  }
  return false;
}

}  // namespace

Parser::Parser() {
  // Room for one more level than allowed, so that the walk above sees the offending container.
  if (parser_.allocate(simdjson::dom::MINIMAL_DOCUMENT_CAPACITY, max_nesting + 2) !=
      simdjson::SUCCESS) {
    // Allocation is retried by the first parse; its failure is reported there.
  }
}

tl::expected<Element, ReadError> Parser::parse(std::string_view text, bool padded) {
  if (text.empty()) return tl::unexpected(ReadError{"not JSON: the document is empty", {}});
  auto result = parser_.parse(text.data(), text.size(), !padded);
  if (result.error() == simdjson::DEPTH_ERROR) {
    return tl::unexpected(ReadError{fmt::format("nested deeper than {} levels", max_nesting), {}});
  }
  if (result.error()) {
    return tl::unexpected(
        ReadError{fmt::format("not JSON: {}", simdjson::error_message(result.error())), {}});
  }
  Element root = result.value_unsafe();
  if (too_deep(parser_.doc)) {
    return tl::unexpected(ReadError{fmt::format("nested deeper than {} levels", max_nesting), {}});
  }
  return root;
}

// The tokens of the fast path, from simdjson's first stage, which every implementation of the
// library exposes for its own tests and benchmarks. The stage reads the text's bytes only, never
// the padding after them (its last block is a blank-padded copy), and TokenReader reads no token
// past the next one's start, so the text is read in place whatever follows it; only a text
// without padding, which the string unescaper needs, is copied.
const char* Parser::index(std::string_view text, bool padded) {
  constexpr std::size_t largest =
      std::numeric_limits<std::uint32_t>::max() - 2 * simdjson::SIMDJSON_PADDING;
  if (text.empty() || text.size() > largest) return nullptr;
  const char* start = text.data();
  if (!padded) {
    padded_copy_.assign(text);
    padded_copy_.append(simdjson::SIMDJSON_PADDING, ' ');
    start = padded_copy_.data();
  }
  if (!indexer_ && simdjson::get_active_implementation()->create_dom_parser_implementation(
                       text.size(), max_nesting + 2, indexer_) != simdjson::SUCCESS) {
    indexer_.reset();
    return nullptr;
  }
  if (indexer_->capacity() < text.size() &&
      indexer_->set_capacity(text.size()) != simdjson::SUCCESS) {
    indexer_.reset();
    return nullptr;
  }
  const std::size_t strings_needed = text.size() + simdjson::SIMDJSON_PADDING;
  if (strings_size_ < strings_needed) {
    strings_ = std::make_unique_for_overwrite<char[]>(strings_needed);
    strings_size_ = strings_needed;
  }
  const auto* const bytes = reinterpret_cast<const std::uint8_t*>(start);
  if (indexer_->stage1(bytes, text.size(), simdjson::stage1_mode::regular) != simdjson::SUCCESS) {
    return nullptr;
  }
  return start;
}

std::string unknown_variant_message(std::string_view name, const std::string_view* expected,
                                    std::size_t count) {
  std::string message = fmt::format("unknown variant \"{}\", expected one of ", name);
  for (std::size_t i = 0; i < count; ++i) {
    if (i != 0) message += ", ";
    message += expected[i];
  }
  return message;
}

}  // namespace vesper::json
