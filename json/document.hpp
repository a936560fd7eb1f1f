#pragma once
// Whole documents: parsing with the nesting limit the peers share, and encoding or decoding one
// typed value as one document.
//
// Decoding tries the fast path first (token_reader.hpp) and reads the document again on the parsed
// tree only when the fast path declines it, so that a document is accepted or rejected, and its
// failure worded, exactly as the tree reader alone would.

#include <simdjson.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

#include "json/codec.hpp"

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
    const char* const start = index(text, padded);
    if (start == nullptr) return false;
    TokenReader in(start, indexer_->structural_indexes.get(), indexer_->n_structural_indexes,
                   strings_.get(), *indexer_);
    // A document of one scalar is left to the tree.
    if (in.peek() != '{' && in.peek() != '[') return false;
    // Every token must be read: nothing but blanks may follow the document.
    return json::read_fast(in, out, Level{depth, start + text.size()}) && in.at_end();
  }

 private:
  // Finds the tokens of `text`; where the text to read starts (the text's own bytes or a padded
  // copy of them), or null when the text is not well formed at that level.
  const char* index(std::string_view text, bool padded);

  simdjson::dom::parser parser_;
  // The fast path's structural index, and the room for the strings it unescapes.
  std::unique_ptr<simdjson::internal::dom_parser_implementation> indexer_;
  std::unique_ptr<char[]> strings_;
  std::size_t strings_size_ = 0;
  std::string padded_copy_;  // for text without padding after it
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
