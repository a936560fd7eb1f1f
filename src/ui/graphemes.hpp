#pragma once
// Grapheme clusters: what a reader takes for one character (a letter with its marks, a flag, a
// family of emoji joined by ZWJ, an Indic conjunct). Unicode's extended grapheme clusters through
// utf8proc, with the rule Unicode 15.1 added (GB9c), which utf8proc 2.8 does not know yet: a
// consonant, a virama and the consonant after it stay one cluster in the scripts that join them
// so (Devanagari, Bengali, Gujarati, Oriya, Telugu, Malayalam).

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vesper::ui {

// Fed the characters of a text in order, tells where its clusters start.
class GraphemeBreaks {
 public:
  // Whether a cluster starts with `c`, which follows the characters fed before (the first always
  // starts one).
  bool starts_cluster(char32_t c);

 private:
  enum class Conjunct : std::uint8_t { none, consonant, linked };
  char32_t previous_ = 0;
  bool first_ = true;
  std::int32_t state_ = 0;  // utf8proc's, for flags and emoji sequences
  Conjunct conjunct_ = Conjunct::none;
};

// The cluster boundary after `at` (itself a boundary, before the end of `utf8`).
std::size_t next_grapheme_boundary(std::string_view utf8, std::size_t at);

// The cluster boundary before `at` (itself a boundary, after the start of `utf8`). Looks back only
// as far as the nearest place that is a boundary whatever comes before it.
std::size_t previous_grapheme_boundary(std::string_view utf8, std::size_t at);

}  // namespace vesper::ui
