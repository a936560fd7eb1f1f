// Shaped text in Dear ImGui's draw lists: the layout layer's measuring and drawing of text when the
// window's fonts are in use (see layout_text.cpp for Dear ImGui's built-in font), and the font the
// multi-line field lays its text out in.

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <tuple>

#include "src/ui/bidi.hpp"
#include "src/ui/fonts.hpp"
#include "src/ui/graphemes.hpp"
#include "src/ui/shaped_text.hpp"
#include "src/ui/utf8.hpp"

namespace vesper::ui::detail {
namespace {

// The most bytes of one line laid out for drawing: far more than a line in view can show, unless
// it is one long unwrapped label, of which only the start is in view.
constexpr std::size_t widest_drawn_line = 4096;
// Texts up to this long keep their wrapped lines between frames; longer ones are wrapped from
// their start to the end of the view in each frame (their owners keep a layout, see
// update_layout).
constexpr std::size_t longest_kept_text = 16'384;

std::int32_t to_fixed(float pixels) {
  return pixels > 0 ? static_cast<std::int32_t>(std::lround(pixels * 64)) : 0;
}

float to_pixels(std::int32_t fixed) {
  return static_cast<float>(fixed) / 64.0f;
}

// Glyphs by id from the atlas; returns how many were the face's box.
int draw_glyphs(ImDrawList& draw, FontShaping& font, const LaidLine& line, ImVec2 at, ImU32 colour,
                float clip_left, float clip_right) {
  int boxes = 0;
  const int reserved = static_cast<int>(line.glyphs.size());
  draw.PrimReserve(reserved * 6, reserved * 4);
  int used = 0;
  const float left = std::round(at.x);
  const float top = std::round(at.y);
  for (const PlacedGlyph& glyph : line.glyphs) {
    if (!glyph.drawn) continue;
    const AtlasGlyph* placed = font.atlas_glyph(glyph.face, glyph.id);
    if (!placed) {
      // Drawn once the atlas holds it: the frame is drawn again then, unseen, or the next one is.
      font.want(glyph.face, glyph.id);
      continue;
    }
    if (glyph.id == missing_glyph) ++boxes;
    if (placed->blank) continue;
    // Whole pixels from the line's start, rounded from 1/64 pixel: the glyph sits on the grid it
    // was rasterised for.
    const float x = left + static_cast<float>((glyph.x + 32) >> 6) + placed->x0;
    const float width = placed->x1 - placed->x0;
    if (x > clip_right || x + width < clip_left) continue;
    const float y = top - static_cast<float>((glyph.y + 32) >> 6) + placed->y0;
    // A colour glyph keeps its own colours, taking only the text's transparency.
    draw.PrimRectUV(ImVec2(x, y), ImVec2(x + width, y + placed->y1 - placed->y0),
                    ImVec2(placed->u0, placed->v0), ImVec2(placed->u1, placed->v1),
                    placed->coloured ? (colour | ~IM_COL32_A_MASK) : colour);
    ++used;
  }
  draw.PrimUnreserve((reserved - used) * 6, (reserved - used) * 4);
  return boxes;
}

void report_boxes(const LineHooks* hooks, int boxes) {
  if (boxes > 0 && hooks && hooks->boxed) hooks->boxed(boxes);
}

}  // namespace

// Dear ImGui's built-in font taken a glyph per character, its advances rounded as Dear ImGui's.
class LineFont::BuiltIn final : public ShapingFont {
 public:
  explicit BuiltIn(ImFont& font, float size) : font_(font), scale_(size / font.FontSize) {
    faces_.fill(0);
  }
  const std::array<std::uint16_t, 128>& ascii_faces() override { return faces_; }
  const SimpleText* simple_text() override {
    if (!simple_) {
      simple_.emplace();
      for (char32_t c = 0x20; c < SimpleText::end; ++c) {
        if (c >= 0x7F && c <= 0x9F) continue;
        simple_->advances[c] = advance(c);
      }
    }
    return &*simple_;
  }
  std::uint16_t face_for(std::span<const char32_t>) override { return 0; }
  const ShapedRun& shape(std::string_view run, RunStyle style) override {
    auto& shaped = runs_[{std::string(run), style.right_to_left}];
    if (!shaped.glyphs.empty() || run.empty()) return shaped;
    for (std::size_t at = 0; at < run.size();) {
      const auto cluster = static_cast<std::uint32_t>(at);
      char32_t c = next_character(run, at);
      if (style.right_to_left) c = mirrored(c);
      shaped.glyphs.push_back({c, is_zero_width(c) ? 0 : advance(c), 0, 0, cluster});
      shaped.advance += shaped.glyphs.back().advance;
    }
    if (style.right_to_left) std::reverse(shaped.glyphs.begin(), shaped.glyphs.end());
    return shaped;
  }
  std::int32_t space_advance() override { return shape(" ", RunStyle{}).advance; }
  LineBreaks& line_breaks() override { return breaks_; }
  KeptWords& kept_words() override { return words_; }

  ImFont& font() const { return font_; }
  float scale() const { return scale_; }

 private:
  static bool is_zero_width(char32_t c) { return c == 0x200B || c == 0x200D || c == 0xFE0F; }
  std::int32_t advance(char32_t c) const {
    return static_cast<std::int32_t>(
        std::lround(font_.GetCharAdvance(static_cast<ImWchar>(c)) * scale_ * 64));
  }

  ImFont& font_;
  float scale_;
  std::array<std::uint16_t, 128> faces_;
  std::map<std::pair<std::string, bool>, ShapedRun> runs_;
  std::optional<SimpleText> simple_;
  LineBreaks breaks_;
  KeptWords words_;
};

FontShaping* current_shaping() {
  FontSet* set = FontSet::of(*ImGui::GetIO().Fonts);
  if (!set) return nullptr;
  FontShaping* shaping = set->shaping(ImGui::GetFont());
  // Glyphs are held at the font's own size only.
  if (!shaping || std::abs(ImGui::GetFontSize() - shaping->size_pixels()) > 0.5f) return nullptr;
  return shaping;
}

LineFont::LineFont() : shaped_(current_shaping()), line_height_(ImGui::GetFontSize()) {
  if (!shaped_) {
    built_in_ = std::make_unique<BuiltIn>(*ImGui::GetFont(), ImGui::GetFontSize());
    kept_ = std::make_unique<KeptLines>();
  }
}

LineFont::~LineFont() = default;

ShapingFont& LineFont::shaping() {
  if (shaped_) return *shaped_;
  return *built_in_;
}

KeptLines& LineFont::kept() {
  return shaped_ ? shaped_->kept_lines() : *kept_;
}

int LineFont::draw(ImDrawList& draw, const LaidLine& line, ImVec2 at, ImU32 colour, float clip_left,
                   float clip_right) const {
  if (shaped_) return draw_glyphs(draw, *shaped_, line, at, colour, clip_left, clip_right);
  int boxes = 0;
  const ImFont& font = built_in_->font();
  const float scale = built_in_->scale();
  for (const PlacedGlyph& glyph : line.glyphs) {
    if (!glyph.drawn) continue;
    const ImFontGlyph* found = font.FindGlyphNoFallback(static_cast<ImWchar>(glyph.id));
    if (!found) ++boxes;
    if (!found) found = font.FindGlyph(static_cast<ImWchar>(glyph.id));
    if (!found || !found->Visible) continue;
    const float x = std::round(at.x + to_pixels(glyph.x));
    if (x > clip_right || x + found->X1 * scale < clip_left) continue;
    draw.PrimReserve(6, 4);
    draw.PrimRectUV(ImVec2(x + found->X0 * scale, at.y + found->Y0 * scale),
                    ImVec2(x + found->X1 * scale, at.y + found->Y1 * scale),
                    ImVec2(found->U0, found->V0), ImVec2(found->U1, found->V1),
                    found->Colored ? (colour | ~IM_COL32_A_MASK) : colour);
  }
  return boxes;
}

TextExtent shaped_extent(FontShaping& font, std::string_view text, float wrap_width,
                         const ReadingOrder& order) {
  TextExtent extent;
  std::int32_t widest = 0;
  for_each_wrapped_line(font, text, order, to_fixed(wrap_width), false, 0,
                        [&](const WrappedLine& line) {
                          ++extent.lines;
                          widest = std::max(widest, line.width);
                          return true;
                        });
  // Rounded up to whole pixels, as Dear ImGui's CalcTextSize does.
  extent.width = std::ceil(to_pixels(widest));
  extent.height = static_cast<float>(extent.lines) * ImGui::GetFontSize();
  return extent;
}

void draw_shaped(ImDrawList& draw, FontShaping& font, ImVec2 at, ImU32 colour,
                 std::string_view text, float wrap_width, const LineHooks* hooks) {
  const ImVec2 clip_min = draw.GetClipRectMin();
  const ImVec2 clip_max = draw.GetClipRectMax();
  const float line_height = ImGui::GetFontSize();
  const ReadingOrder order = hooks ? hooks->order : ReadingOrder::label();
  const std::int32_t width = to_fixed(wrap_width);
  int boxes = 0;
  float y = at.y;
  const auto draw_line = [&](const WrappedLine& line) {
    if (y > clip_max.y) return false;
    if (y + line_height >= clip_min.y) {
      const std::string_view shown =
          start_of_line(text.substr(line.begin, line.end - line.begin), widest_drawn_line);
      const LaidLine& laid = font.kept_lines().laid_out(
          font, shown, order.slice(text, line.begin, line.begin + shown.size()));
      boxes += draw_glyphs(draw, font, laid, ImVec2(at.x, y), colour, clip_min.x, clip_max.x);
    }
    y += line_height;
    return true;
  };
  if (text.size() <= longest_kept_text) {
    // Kept laid out whole: a text in view costs a look-up in each frame.
    for (const LaidLine& laid :
         font.kept_lines().shown(font, text, order, width, widest_drawn_line)) {
      if (y > clip_max.y) break;
      if (y + line_height >= clip_min.y) {
        boxes += draw_glyphs(draw, font, laid, ImVec2(at.x, y), colour, clip_min.x, clip_max.x);
      }
      y += line_height;
    }
  } else {
    for_each_wrapped_line(font, text, order, width, false, 0, draw_line);
  }
  report_boxes(hooks, boxes);
}

void shaped_lines(FontShaping& font, std::string_view text, float wrap_width,
                  const ReadingOrder& order, std::size_t from,
                  const std::function<bool(const TextLayout::Line&)>& visit) {
  for_each_wrapped_line(font, text, order, to_fixed(wrap_width), false, from,
                        [&](const WrappedLine& line) {
                          return visit({line.begin, line.end, to_pixels(line.width)});
                        });
}

void draw_shaped_line(ImDrawList& draw, FontShaping& font, ImVec2 at, ImU32 colour,
                      std::string_view shown, const ReadingOrder& order, const ImVec4& clip,
                      const LineHooks* hooks) {
  shown = start_of_line(shown, widest_drawn_line);
  const LaidLine& laid = font.kept_lines().laid_out(font, shown, order);
  report_boxes(hooks, draw_glyphs(draw, font, laid, at, colour, clip.x, clip.z));
}

}  // namespace vesper::ui::detail
