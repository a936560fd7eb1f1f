#pragma once
// Whole documents: parsing with the nesting limit the peers share, and encoding or decoding one
// typed value as one document.
//
// Decoding tries the fast path first (on_demand.hpp) and reads the document again on the parsed
// tree only when the fast path declines it, so that a document is accepted or rejected, and its
// failure worded, exactly as the tree reader alone would.

#include <simdjson.h>

#include <string>
#include <string_view>
#include <tl/expected.hpp>

#include "rpc/json/codec.hpp"

namespace vesper::json {

// Holds the parser's buffers so that reading many documents allocates only as they grow.
class Parser {
 public:
  Parser();
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;

  // Parses `text` as one document. When `padded` is true the caller guarantees that
  // simdjson::SIMDJSON_PADDING readable bytes follow the text, which spares a copy.
  tl::expected<Element, ReadError> parse(std::string_view text, bool padded = false);

  // Reads `text` on the fast path; false when the fast path declines it, with `out` unspecified.
  // `depth` is the nesting level of the text's value: more than 1 when it was cut out of a
  // larger document, whose nesting limit it then keeps.
  template <class T>
  bool read_fast(std::string_view text, bool padded, T& out, std::size_t depth = 1) {
    Value root;
    const char* const end = start_fast(text, padded);
    return end != nullptr && !document_.get_value().get(root) &&
           json::read_fast(root, out, Level{depth, end}) &&
           // nothing but whitespace may follow the document
           document_.current_location().error() == simdjson::OUT_OF_BOUNDS;
  }

 private:
  // Starts the iteration over `text`; the end of the text it iterates over (the text's own or
  // that of a padded copy), or null when it cannot start.
  const char* start_fast(std::string_view text, bool padded);

  simdjson::dom::parser parser_;
  ondemand::parser fast_parser_;
  ondemand::document document_;
  std::string padded_copy_;  // for text whose padding is missing or not blank
};

template <class T>
tl::expected<T, ReadError> read_value(Element element) {
  T value{};
  if (auto status = json::read(element, value); !status) {
    return tl::unexpected(std::move(status).take_error());
  }
  return value;
}

template <class T>
tl::expected<T, ReadError> decode(Parser& parser, std::string_view text, bool padded = false) {
  if constexpr (FastReadable<T>) {
    T value{};
    if (parser.read_fast(text, padded, value)) return value;
  }
  auto root = parser.parse(text, padded);
  if (!root) return tl::unexpected(std::move(root.error()));
  return read_value<T>(*root);
}

template <class T>
tl::expected<T, ReadError> decode(std::string_view text) {
  Parser parser;
  return decode<T>(parser, text);
}

template <class T>
void encode_into(std::string& out, const T& value) {
  Writer writer(out);
  json::write(writer, value);
}

template <class T>
std::string encode(const T& value) {
  std::string out;
  encode_into(out, value);
  return out;
}

}  // namespace vesper::json
