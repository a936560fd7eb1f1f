#include "rpc/json/document.hpp"

#include <fmt/format.h>

namespace vesper::json {
namespace {

// The parser's own depth check leaves out an empty container at the deepest level, so one level
// more is parsed and this walk finds containers below the limit, empty ones included.
bool too_deep(Element element, std::size_t level) {
  switch (element.type()) {
    case ElementType::ARRAY:
      if (level > max_nesting) return true;
      for (Element item : simdjson::dom::array(element.get_array().value_unsafe())) {
        if (too_deep(item, level + 1)) return true;
      }
      return false;
    case ElementType::OBJECT:
      if (level > max_nesting) return true;
      for (const auto member : simdjson::dom::object(element.get_object().value_unsafe())) {
        if (too_deep(member.value, level + 1)) return true;
      }
      return false;
    default:
      return false;
  }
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
  if (too_deep(root, 1)) {
    return tl::unexpected(ReadError{fmt::format("nested deeper than {} levels", max_nesting), {}});
  }
  return root;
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
