#pragma once
// The fast reading path: typed values read straight from simdjson's On-Demand iterator, without
// building a document tree first.
//
// It only ever says "this document is well formed and reads as this value" or "no": every codec's
// read_fast returns false at the first thing it does not accept, and the caller then reads the
// document again on the strict tree path, which decides and explains every failure. So the fast
// path never needs its own error texts; what it must never do is accept a document that the tree
// path rejects. Hence every value it meets is either read by a typed reader (whose getters check
// the value's syntax) or walked by skip_checked, and it stops descending past max_nesting itself.
//
// Elements and members are used where the iterator's result holds them (value_unsafe() once
// error() is clear), never moved out with get(): the compiler writes such a copy in pieces and
// reads it back whole, a store-forwarding stall on every value that cost a quarter of the decode.

#include <simdjson.h>

#include <cstddef>
#include <cstring>
#include <string_view>

namespace vesper::json {

// Deepest nesting of arrays and objects a document may have; the outermost value is level 1.
inline constexpr std::size_t max_nesting = 127;

namespace ondemand = simdjson::ondemand;
using Value = ondemand::value;

// Where a value sits: the level it has if it is an array or an object, and the end of the text
// of its document, from which an array there bounds how many elements it can still hold. Inside
// the elements of an array, which are read one after another, the end is left out: an array
// there reserving for the whole rest of the document would do so once per element.
struct Level {
  std::size_t depth = 1;
  const char* end = nullptr;

  // Whether an array or an object here would be nested too deeply.
  bool too_deep() const { return depth > max_nesting; }
  // The place of a member of an object here, or of a variant's payload.
  Level inside() const { return {depth + 1, end}; }
  // The place of an element of an array here.
  Level inside_array() const { return {depth + 1, nullptr}; }
};

// Checks that `value` is well-formed JSON nested at most max_nesting levels, where `depth` is the
// level it has if it is an array or an object, and consumes it. Unknown members go through here:
// skipped, but never unchecked.
bool skip_checked(Value& value, std::size_t depth);

// Reads a string value as text: a view of the document's own bytes when the string holds no
// escape, which saves the copy through the parser's buffer, and the unescaped text otherwise. The
// view lives as long as the document.
inline bool read_text(Value& value, std::string_view& out) {
  const std::string_view token = value.raw_json_token();
  if (token.empty() || token[0] != '"') return false;
  // The token runs from the opening quote to the next structural character, so only JSON
  // whitespace follows the closing quote.
  std::size_t end = token.size();
  while (end > 1 && (token[end - 1] == ' ' || token[end - 1] == '\n' || token[end - 1] == '\r' ||
                     token[end - 1] == '\t')) {
    --end;
  }
  if (end < 2 || token[end - 1] != '"') return false;
  const std::string_view content = token.substr(1, end - 2);
  if (std::memchr(content.data(), '\\', content.size()) != nullptr) {
    return !value.get_string().get(out);
  }
  // The structural scan already checked the bytes (valid UTF-8, no raw control characters); this
  // consumes the value.
  ondemand::raw_json_string raw;
  if (value.get_raw_json_string().get(raw)) return false;
  out = content;
  return true;
}

}  // namespace vesper::json
