#pragma once
// Colour emoji from a font of colour bitmaps at fixed sizes, such as Noto Color Emoji (one strike,
// 109 pixels to the em, 128 to the line). FreeType loads such a font only at the size of its
// strike, so each glyph is loaded there and scaled down here to the line height of the text,
// averaging the pixels it covers. Glyphs are kept once made, so a larger atlas only adds new ones.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vesper::ui {

struct ColourGlyph {
  int width = 0, height = 0;
  float left = 0, top = 0;  // from the pen to the left edge; from the line's top down to the top
  float advance = 0;
  std::vector<std::uint32_t> pixels;  // rows of straight-alpha RGBA, red in the lowest byte
};

class ColourEmoji {
 public:
  // Null when the file is no font of colour bitmaps.
  static std::unique_ptr<ColourEmoji> open(const std::string& path, int index);
  ~ColourEmoji();
  ColourEmoji(const ColourEmoji&) = delete;
  ColourEmoji& operator=(const ColourEmoji&) = delete;

  // The glyph of `c` for a line `line_pixels` high; null when the font has none.
  const ColourGlyph* glyph(char32_t c, int line_pixels);
  // The same for a glyph of the font by its index, as shaping gives it (a flag, a family).
  const ColourGlyph* glyph_by_index(std::uint32_t index, int line_pixels);

  // The strike's size in pixels to the em, for the log.
  int strike_pixels() const;

 private:
  struct Face;
  explicit ColourEmoji(std::unique_ptr<Face> face);
  std::unique_ptr<Face> face_;
  std::map<std::pair<std::uint32_t, int>, std::optional<ColourGlyph>> made_;  // by glyph index
};

}  // namespace vesper::ui
