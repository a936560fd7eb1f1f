/*
 * Finds cluster boundaries in UTF-8 text by feeding characters to a GraphemeBreaks, which asks
 * utf8proc about each neighbouring pair and then applies the conjunct rule. Walking forward feeds
 * it from the known boundary on; walking back first retreats to a pair that splits in any context
 * and replays from there. The breaker carries state between characters, so one object serves one
 * run of text, fed in order from a boundary.
 */
#include "src/ui/graphemes.hpp"

#include <utf8proc.h>

#include "src/ui/utf8.hpp"

namespace vesper::ui {
namespace {

int bound_class(char32_t c) {
  return utf8proc_get_property(static_cast<utf8proc_int32_t>(c))->boundclass;
}

// Unicode 15.1's Indic_Conjunct_Break=Linker: the viramas that join the consonants around them.
bool is_conjunct_linker(char32_t c) {
  return c == 0x094D || c == 0x09CD || c == 0x0ACD || c == 0x0B4D || c == 0x0C4D || c == 0x0D4D;
}

// Indic_Conjunct_Break=Consonant, from Unicode 15.1's DerivedCoreProperties.
bool is_conjunct_consonant(char32_t c) {
  struct Range {
    char32_t first, last;
  };
  static constexpr Range ranges[] = {
      {0x0915, 0x0939}, {0x0958, 0x095F}, {0x0978, 0x097F}, {0x0995, 0x09A8}, {0x09AA, 0x09B0},
      {0x09B2, 0x09B2}, {0x09B6, 0x09B9}, {0x09DC, 0x09DD}, {0x09DF, 0x09DF}, {0x09F0, 0x09F1},
      {0x0A95, 0x0AA8}, {0x0AAA, 0x0AB0}, {0x0AB2, 0x0AB3}, {0x0AB5, 0x0AB9}, {0x0AF9, 0x0AF9},
      {0x0B15, 0x0B28}, {0x0B2A, 0x0B30}, {0x0B32, 0x0B33}, {0x0B35, 0x0B39}, {0x0B5C, 0x0B5D},
      {0x0B5F, 0x0B5F}, {0x0B71, 0x0B71}, {0x0C15, 0x0C28}, {0x0C2A, 0x0C39}, {0x0C58, 0x0C5A},
      {0x0D15, 0x0D3A},
  };
  if (c < 0x0915 || c > 0x0D3A) return false;
  for (const Range& range : ranges) {
    if (c >= range.first && c <= range.last) return true;
  }
  return false;
}

bool extends(int bound) {
  return bound == UTF8PROC_BOUNDCLASS_EXTEND || bound == UTF8PROC_BOUNDCLASS_ZWJ;
}

// Whether a cluster boundary lies between `before` and `c` whatever precedes `before`: where a
// walk back may start afresh.
bool boundary_whatever_came_before(char32_t before, char32_t c) {
  const int previous = bound_class(before);
  // A needless false only sends the walk further back, while a wrong true would start it inside a
  // cluster, so doubtful pairs count as false.
  if (previous == UTF8PROC_BOUNDCLASS_PREPEND || previous == UTF8PROC_BOUNDCLASS_ZWJ) return false;
  // Whether a consonant joins across an extender depends on a linker and a consonant further back,
  // which this pair cannot show.
  if (is_conjunct_linker(before) || (extends(previous) && is_conjunct_consonant(c))) return false;
  switch (bound_class(c)) {
    case UTF8PROC_BOUNDCLASS_OTHER:
    case UTF8PROC_BOUNDCLASS_CONTROL:
    case UTF8PROC_BOUNDCLASS_CR:
    case UTF8PROC_BOUNDCLASS_EXTENDED_PICTOGRAPHIC:
      return true;
    case UTF8PROC_BOUNDCLASS_LF:
      return before != '\r';
    // Flags pair up from the start of a run: of four indicators, the second and third split but
    // the first and second do not, so the pair alone cannot tell.
    case UTF8PROC_BOUNDCLASS_REGIONAL_INDICATOR:
      return previous != UTF8PROC_BOUNDCLASS_REGIONAL_INDICATOR;
    default:
      return false;
  }
}

}  // namespace

bool GraphemeBreaks::starts_cluster(char32_t c) {
  bool starts = true;
  if (!first_) {
    // Asked even when the conjunct rule overrules the answer below, because state_ has to follow
    // each pair in order.
    starts = utf8proc_grapheme_break_stateful(static_cast<utf8proc_int32_t>(previous_),
                                              static_cast<utf8proc_int32_t>(c), &state_);
  }
  // GB9c: a consonant after a consonant, a linker and any extenders joins their cluster.
  if (is_conjunct_consonant(c)) {
    if (conjunct_ == Conjunct::linked) starts = false;
    conjunct_ = Conjunct::consonant;
  } else if (is_conjunct_linker(c)) {
    // A linker counts only after a consonant. U+0915, U+094D, U+0937 go through consonant, linked
    // and consonant, so the third starts no cluster, and another linker and consonant would join
    // it too.
    if (conjunct_ != Conjunct::none) conjunct_ = Conjunct::linked;
  } else if (!extends(bound_class(c))) {
    conjunct_ = Conjunct::none;
  }
  first_ = false;
  previous_ = c;
  return starts;
}

std::size_t next_grapheme_boundary(std::string_view utf8, std::size_t at) {
  GraphemeBreaks breaks;
  breaks.starts_cluster(next_character(utf8, at));
  while (at < utf8.size()) {
    // Read through a copy, so that `at` still stands before the character that starts the next
    // cluster.
    std::size_t after = at;
    if (breaks.starts_cluster(next_character(utf8, after))) break;
    at = after;
  }
  return at;
}

std::size_t previous_grapheme_boundary(std::string_view utf8, std::size_t at) {
  // Back to a character before which a cluster starts whatever precedes it.
  const auto start_of_character = [&](std::size_t i) {
    // Bytes of the form 10xxxxxx continue a character; stepping back over them reaches its first
    // byte.
    while (i > 0 && (static_cast<unsigned char>(utf8[i]) & 0xC0) == 0x80)
      --i;
    return i;
  };
  std::size_t start = start_of_character(at - 1);
  while (start > 0) {
    const std::size_t before = start_of_character(start - 1);
    std::size_t read = before;
    const char32_t previous = next_character(utf8, read);
    read = start;
    if (boundary_whatever_came_before(previous, next_character(utf8, read))) break;
    start = before;
  }
  GraphemeBreaks breaks;
  // For "a", "e", U+0301 with `at` 4, the walk back stops at 1, between "a" and "e". The replay
  // finds a start at 1 and none at 2, so 1 is returned.
  std::size_t boundary = start;
  for (std::size_t i = start; i < at;) {
    const std::size_t here = i;
    if (breaks.starts_cluster(next_character(utf8, i))) boundary = here;
  }
  return boundary;
}

}  // namespace vesper::ui
