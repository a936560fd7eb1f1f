#pragma once
// The layout layer's own: text shaped and laid out by text_lines.hpp, drawn into Dear ImGui's draw
// lists. With the window's fonts, glyphs are drawn by id from the atlas (glyph_atlas.hpp); under
// Dear ImGui's built-in font, which has no shaping, a glyph per character stands in (for the
// multi-line field, which always lays its text out this way).

#include <imgui.h>

#include <cstddef>
#include <memory>
#include <string_view>

#include "src/ui/font_shaping.hpp"
#include "src/ui/layout.hpp"
#include "src/ui/text_layout.hpp"
#include "src/ui/text_lines.hpp"

namespace vesper::ui::detail {

// The shaping of the font Dear ImGui draws with now; null under a font of no set (Dear ImGui's
// built-in font), whose text is drawn by character.
FontShaping* current_shaping();

// The current font as the multi-line field lays its text out in it and draws it.
class LineFont {
 public:
  LineFont();
  ~LineFont();
  LineFont(const LineFont&) = delete;
  LineFont& operator=(const LineFont&) = delete;

  ShapingFont& shaping();
  KeptLines& kept();
  float line_height() const { return line_height_; }
  // The line with its left end at `at`, the top of its line; glyphs outside `clip_left` to
  // `clip_right` are left out. Returns the glyphs drawn as the font's box.
  int draw(ImDrawList& draw, const LaidLine& line, ImVec2 at, ImU32 colour, float clip_left,
           float clip_right) const;

 private:
  class BuiltIn;
  FontShaping* shaped_;
  std::unique_ptr<BuiltIn> built_in_;  // only without a shaping
  std::unique_ptr<KeptLines> kept_;    // kept for this frame only, without a shaping
  float line_height_;
};

TextExtent shaped_extent(FontShaping& font, std::string_view text, float wrap_width,
                         const ReadingOrder& order);
void draw_shaped(ImDrawList& draw, FontShaping& font, ImVec2 at, ImU32 colour,
                 std::string_view text, float wrap_width, const LineHooks* hooks);
// The lines of `text` from the line start `from` as update_layout keeps them.
void shaped_lines(FontShaping& font, std::string_view text, float wrap_width,
                  const ReadingOrder& order, std::size_t from,
                  const std::function<bool(const TextLayout::Line&)>& visit);
// A line of a kept layout, whose bytes are `shown` (or as many as are drawn) read as `order` says
// (the text's order sliced for the line), at `at`.
void draw_shaped_line(ImDrawList& draw, FontShaping& font, ImVec2 at, ImU32 colour,
                      std::string_view shown, const ReadingOrder& order, const ImVec4& clip,
                      const LineHooks* hooks);

}  // namespace vesper::ui::detail
