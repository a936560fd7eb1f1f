#pragma once
// Whole documents: parsing with the nesting limit the peers share, and encoding or decoding one
// typed value as one document.

#include <simdjson.h>

#include <string>
#include <string_view>
#include <tl/expected.hpp>

#include "rpc/json/codec.hpp"

namespace vesper::json {

// Deepest nesting of arrays and objects a document may have; the outermost value is level 1.
inline constexpr std::size_t max_nesting = 127;

// Holds the parser's buffers so that reading many documents allocates only as they grow.
class Parser {
 public:
  Parser();
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;

  // Parses `text` as one document. When `padded` is true the caller guarantees that
  // simdjson::SIMDJSON_PADDING readable bytes follow the text, which spares a copy.
  tl::expected<Element, ReadError> parse(std::string_view text, bool padded = false);

 private:
  simdjson::dom::parser parser_;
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
