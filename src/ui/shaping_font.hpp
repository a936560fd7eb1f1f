#pragma once
// What the line layout (text_lines.hpp) asks of a font: which of its faces draws a cluster, a run
// of text shaped in one face, and the breaking of lines. The window's fonts shape with HarfBuzz
// (font_shaping.hpp); Dear ImGui's built-in font stands in with one glyph per character.
//
// Advances and positions are in 1/64 of a pixel, as HarfBuzz and FreeType give them.

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "src/ui/line_breaks.hpp"

namespace vesper::ui {

class KeptWords;

struct ShapedGlyph {
  std::uint32_t id = 0;  // the face's glyph (the built-in font: the character)
  std::int32_t advance = 0;
  std::int32_t x_offset = 0, y_offset = 0;  // from the pen; y upwards
  std::uint32_t cluster = 0;  // bytes from the run's start to the first character it draws
};

struct ShapedRun {
  std::vector<ShapedGlyph> glyphs;  // in visual order, left to right
  std::int32_t advance = 0;
};

// Text of Latin letters and the signs around them (below U+0250: no marks, controls or tabs) that
// one face draws: that face, and each such character's advance on its own (0 for the others), so
// that such text is measured without taking it apart into runs.
struct SimpleText {
  static constexpr char32_t end = 0x250;
  std::uint16_t face = 0;
  std::array<std::int32_t, end> advances{};
};

struct RunStyle {
  std::uint16_t face = 0;
  bool right_to_left = false;
  std::uint32_t script = 0;  // the script as HarfBuzz tags it; 0 for none
  bool operator==(const RunStyle&) const = default;
};

// The glyph a face draws for a character it lacks: a box.
inline constexpr std::uint32_t missing_glyph = 0;

class ShapingFont {
 public:
  virtual ~ShapingFont() = default;

  // The face for each character below U+0080 that stands alone as a cluster.
  virtual const std::array<std::uint16_t, 128>& ascii_faces() = 0;
  // Null when no one face draws all of such text.
  virtual const SimpleText* simple_text() = 0;
  // The face that draws the grapheme cluster (its characters, in order).
  virtual std::uint16_t face_for(std::span<const char32_t> cluster) = 0;
  // `run` shaped in the style's face and direction. Runs are kept once shaped; the reference holds
  // until the font's kept runs are next trimmed (between frames).
  virtual const ShapedRun& shape(std::string_view run, RunStyle style) = 0;
  // A blank's width, of which a tab takes four (as Dear ImGui draws a tab).
  virtual std::int32_t space_advance() = 0;
  virtual LineBreaks& line_breaks() = 0;
  // Words laid out alone for wrapping, kept as runs are (text_lines.hpp).
  virtual KeptWords& kept_words() = 0;
};

}  // namespace vesper::ui
