#pragma once
// Where a line may end: Unicode's line-breaking rules (UAX #14, through libunibreak), Thai broken
// between its words (libthai's dictionary: Thai writes no spaces between them), and never inside a
// grapheme cluster.

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <unordered_map>

namespace vesper::ui {

enum class BreakAfter : std::uint8_t {
  never,
  allowed,
  must,  // a line separator, a form feed: the line ends here
};

class LineBreaks {
 public:
  LineBreaks();
  ~LineBreaks();
  LineBreaks(const LineBreaks&) = delete;
  LineBreaks& operator=(const LineBreaks&) = delete;

  // For each of `characters` (a paragraph, or its part from a place where a line may start),
  // whether a line may end after it; `after` is as long. What follows the last one is not known,
  // so its entry says nothing. Thai's dictionary is opened with the first Thai text.
  void find(std::span<const char32_t> characters, std::span<BreakAfter> after);

  // Whether a line may break after the blanks between `before` and `after`, which the rules
  // decide by those two characters alone (the ones before the blanks reach no further). Kept once
  // found.
  BreakAfter after_blanks(char32_t before, char32_t after);

 private:
  void break_thai_words(std::span<const char32_t> characters, std::span<BreakAfter> after);

  struct Thai;
  std::unique_ptr<Thai> thai_;
  bool thai_tried_ = false;
  std::array<std::int8_t, 128 * 128> ascii_after_blanks_;  // -1 until found
  std::unordered_map<std::uint64_t, BreakAfter> after_blanks_;
};

}  // namespace vesper::ui
