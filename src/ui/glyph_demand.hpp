#pragma once
// The characters a font of the atlas is asked to hold: those seen in the text the interface draws
// and the user types. Text is noted as it is drawn; between frames the atlas takes what is new,
// so it grows with the text shown instead of holding preset ranges.

#include <bitset>
#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

namespace vesper::ui {

class GlyphDemand {
 public:
  // Printable ASCII, the ellipsis and U+FFFD are asked for from the start, so that ordinary text
  // never waits a frame for its glyphs.
  GlyphDemand();

  // Notes the characters of `utf8`; true if one of them was new. Text of ASCII only costs one
  // scan of its bytes.
  bool note(std::string_view utf8);
  bool note(char32_t c);

  // Whether `c` has been noted (it may still wait for take_new).
  bool has(char32_t c) const;
  bool has_new() const { return !fresh_.empty(); }

  // The characters noted since the last take, in the order they were seen.
  std::vector<char32_t> take_new();

  // Every character noted so far, in ascending order.
  std::vector<char32_t> all() const;

 private:
  static constexpr std::size_t page_size = 4096;
  using Page = std::bitset<page_size>;

  std::vector<std::unique_ptr<Page>> pages_;  // made when one of its characters is noted
  std::vector<char32_t> fresh_;
};

}  // namespace vesper::ui
