#pragma once
// What a font of the atlas is asked to hold: the characters seen in the text the interface draws
// and the user types, and for text the fonts shape, the glyphs they shaped it into (a face and a
// glyph of it). Text is noted as it is drawn; between frames the atlas takes what is new, so it
// grows with the text shown instead of holding preset ranges.

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace vesper::ui {

class GlyphDemand {
 public:
  // Printable ASCII, the ellipsis and U+FFFD are asked for from the start, so that ordinary text
  // never waits a frame for its glyphs.
  GlyphDemand();
  // The same, and for shaped text the glyphs of the characters of `shaped` standing alone (the
  // signs of the interface's own labels), which Dear ImGui's own fonts need not hold.
  explicit GlyphDemand(std::string_view shaped);

  // Notes the characters of `utf8`; true if one of them was new. Text of ASCII only costs one
  // scan of its bytes.
  bool note(std::string_view utf8);
  bool note(char32_t c);

  // Whether `c` has been noted (it may still wait for take_new).
  bool has(char32_t c) const;
  bool has_new() const { return !fresh_.empty() || !fresh_glyphs_.empty(); }

  // The characters noted since the last take, in the order they were seen.
  std::vector<char32_t> take_new();

  // Every character noted so far, in ascending order.
  std::vector<char32_t> all() const;

  // A glyph of a face; true if it was new.
  bool note_glyph(std::uint16_t face, std::uint32_t glyph);
  // Glyphs as face << 32 | glyph: those noted since the last take, and all of them in ascending
  // order.
  std::vector<std::uint64_t> take_new_glyphs();
  std::vector<std::uint64_t> all_glyphs() const;
  // The characters given at the start whose glyphs shaped text holds from the start.
  const std::vector<char32_t>& shaped_from_start() const { return shaped_from_start_; }

 private:
  static constexpr std::size_t page_size = 4096;
  using Page = std::bitset<page_size>;

  std::vector<std::unique_ptr<Page>> pages_;  // made when one of its characters is noted
  std::vector<char32_t> fresh_;
  std::vector<char32_t> shaped_from_start_;
  std::unordered_set<std::uint64_t> glyphs_;
  std::vector<std::uint64_t> fresh_glyphs_;
};

}  // namespace vesper::ui
