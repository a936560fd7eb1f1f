#pragma once
// The check every reading fuzzer makes of the fast path: it accepts only what the tree reader
// accepts, and reads it as the same value. (Decoding alone cannot show this: whatever the fast
// path accepts is never read on the tree.)

#include <string>
#include <string_view>

#include "fuzz/fail.hpp"
#include "json/document.hpp"

namespace vesper::fuzz {

template <class T>
void check_same_as_tree(json::Parser& parser, std::string_view text, bool padded) {
  T fast{};
  if (!parser.read_fast(text, padded, fast)) return;
  auto root = parser.parse(text, padded);
  if (!root)
    fail("the fast path accepts what the tree cannot parse", text, root.error().describe());
  const auto tree = json::read_value<T>(*root);
  if (!tree) fail("the fast path accepts what the tree rejects", text, tree.error().describe());
  const std::string written = json::encode(fast);
  if (written != json::encode(*tree)) fail("the fast path reads another value", text, written);
}

}  // namespace vesper::fuzz
