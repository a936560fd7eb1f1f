#include "rpc/json/document.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <cstring>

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

namespace {

// Whether the padding is what the frame decoder puts after the last payload it holds: blanks.
bool blank_padding(const char* padding) {
  constexpr std::uint64_t blanks = 0x2020202020202020;
  std::uint64_t differs = 0;
  for (std::size_t at = 0; at < simdjson::SIMDJSON_PADDING; at += sizeof blanks) {
    std::uint64_t word;
    std::memcpy(&word, padding + at, sizeof word);
    differs |= word ^ blanks;
  }
  return differs == 0;
}

}  // namespace

// On a document cut short, the On-Demand reader looks past the text's end: a quote there (the next
// frame in a receive buffer, say) starts a string whose end it then searches for beyond the
// padding. Only blank padding ends that walk at once, so the text is read in place only when its
// padding is blank, and from a copy padded with blanks otherwise.
const char* Parser::start_fast(std::string_view text, bool padded) {
  if (text.empty()) return nullptr;
  const char* const padding = text.data() + text.size();
  if (padded && blank_padding(padding)) {
    const simdjson::padded_string_view input(text.data(), text.size(),
                                             text.size() + simdjson::SIMDJSON_PADDING);
    return fast_parser_.iterate(input).get(document_) ? nullptr : padding;
  }
  padded_copy_.assign(text);
  padded_copy_.append(simdjson::SIMDJSON_PADDING, ' ');
  const simdjson::padded_string_view input(padded_copy_.data(), text.size(), padded_copy_.size());
  return fast_parser_.iterate(input).get(document_) ? nullptr : padded_copy_.data() + text.size();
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
