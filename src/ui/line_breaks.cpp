#include "src/ui/line_breaks.hpp"

#include <linebreak.h>
#include <thai/thbrk.h>
#include <thai/thwbrk.h>

#include <mutex>
#include <vector>

#include "src/ui/graphemes.hpp"

namespace vesper::ui {
namespace {

bool is_thai(char32_t c) {
  return c >= 0x0E01 && c <= 0x0E5B;
}

// libunibreak 1.1 stops on an assertion at a regional indicator (its pair table lacks their class)
// and takes U+FFFF for the end of the text. A flag breaks like an ideograph on either side, and
// the cluster rule keeps its pair together, so an ideograph stands in for each indicator.
utf32_t as_libunibreak_reads_it(char32_t c) {
  if (c >= 0x1F1E6 && c <= 0x1F1FF) return 0x4E00;
  if (c == 0xFFFF) return 0xFFFD;
  return c;
}

}  // namespace

struct LineBreaks::Thai {
  ThBrk* breaker = nullptr;
  ~Thai() {
    if (breaker) th_brk_delete(breaker);
  }
};

LineBreaks::LineBreaks() {
  // libunibreak's own tables, built once for the process.
  static std::once_flag initialised;
  std::call_once(initialised, [] { init_linebreak(); });
  ascii_after_blanks_.fill(-1);
}

LineBreaks::~LineBreaks() = default;

void LineBreaks::find(std::span<const char32_t> characters, std::span<BreakAfter> after) {
  const std::size_t count = characters.size();
  if (count == 0) return;
  std::vector<utf32_t> read(count);
  bool thai = false;
  for (std::size_t i = 0; i < count; ++i) {
    read[i] = as_libunibreak_reads_it(characters[i]);
    thai = thai || is_thai(characters[i]);
  }
  std::vector<char> breaks(count);
  set_linebreaks_utf32(read.data(), count, nullptr, breaks.data());
  for (std::size_t i = 0; i < count; ++i) {
    after[i] = breaks[i] == LINEBREAK_MUSTBREAK    ? BreakAfter::must
               : breaks[i] == LINEBREAK_ALLOWBREAK ? BreakAfter::allowed
                                                   : BreakAfter::never;
  }
  if (thai) break_thai_words(characters, after);
  // Never inside a cluster: libunibreak's rules are older than emoji sequences, and know nothing
  // of a flag's pair or a family's joiners.
  GraphemeBreaks clusters;
  clusters.starts_cluster(characters[0]);
  for (std::size_t i = 1; i < count; ++i) {
    if (!clusters.starts_cluster(characters[i])) after[i - 1] = BreakAfter::never;
  }
}

BreakAfter LineBreaks::after_blanks(char32_t before, char32_t after) {
  const auto find_once = [&] {
    const char32_t text[] = {before, U' ', after};
    BreakAfter found[3];
    find(text, found);
    return found[1];
  };
  if (before < 0x80 && after < 0x80) {
    std::int8_t& known = ascii_after_blanks_[before * 128 + after];
    if (known < 0) known = static_cast<std::int8_t>(find_once());
    return static_cast<BreakAfter>(known);
  }
  const std::uint64_t key = std::uint64_t{before} << 32 | after;
  if (const auto known = after_blanks_.find(key); known != after_blanks_.end())
    return known->second;
  return after_blanks_.emplace(key, find_once()).first->second;
}

// libunibreak reads Thai as one long word; libthai's dictionary finds where its words meet.
void LineBreaks::break_thai_words(std::span<const char32_t> characters,
                                  std::span<BreakAfter> after) {
  if (!thai_tried_) {
    thai_tried_ = true;
    if (ThBrk* breaker = th_brk_new(nullptr)) {
      thai_ = std::make_unique<Thai>();
      thai_->breaker = breaker;
    }
  }
  if (!thai_) return;
  std::vector<thwchar_t> word;
  std::vector<int> positions;
  for (std::size_t start = 0; start < characters.size();) {
    if (!is_thai(characters[start])) {
      ++start;
      continue;
    }
    std::size_t end = start;
    while (end < characters.size() && is_thai(characters[end]))
      ++end;
    word.assign(characters.begin() + static_cast<std::ptrdiff_t>(start),
                characters.begin() + static_cast<std::ptrdiff_t>(end));
    word.push_back(0);
    positions.resize(end - start);
    const int found =
        th_brk_wc_find_breaks(thai_->breaker, word.data(), positions.data(), positions.size());
    for (int k = 0; k < found; ++k) {
      const auto at = static_cast<std::size_t>(positions[static_cast<std::size_t>(k)]);
      if (at > 0 && at < end - start) after[start + at - 1] = BreakAfter::allowed;
    }
    start = end;
  }
}

}  // namespace vesper::ui
