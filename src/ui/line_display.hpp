#pragma once
// The layout layer's own: how the widgets draw a text's lines, shared by the files that draw
// labels, names and messages.

#include <imgui.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/ui/bidi.hpp"
#include "src/ui/context.hpp"
#include "src/ui/layout.hpp"
#include "src/ui/shaped_text.hpp"

namespace vesper::ui::detail {

// Label text as it is drawn under Dear ImGui's built-in font: a text with right-to-left characters
// is one isolated run of its own direction, reordered and shaped for display. Shaped text is
// reordered as it is laid out. The common case copies nothing.
class Shown {
 public:
  explicit Shown(std::string_view text) {
    if (needs_reordering(text) && !current_shaping()) {
      visual_ = visual_line({}, text, first_strong_direction(text));
      text_ = visual_;
    } else {
      text_ = text;
    }
  }
  Shown(const Shown&) = delete;
  Shown& operator=(const Shown&) = delete;
  const char* begin() const { return text_.data(); }
  const char* end() const { return text_.data() + text_.size(); }
  std::string_view view() const { return text_; }
  ImVec2 size() const {
    const TextExtent extent = measure_text(text_);
    return ImVec2(extent.width, extent.height);
  }

 private:
  std::string visual_;
  std::string_view text_;
};

// Asks the current font for the characters of text it is drawing, and in tests counts those it
// draws as a box. A frame that asks for new ones is drawn again with them before it is shown
// while a redraw is allowed, so nothing of it counts then.
void note_drawn(Context& ctx, std::string_view text);

// In tests, counts the glyphs of shaped text drawn as a box: characters no face draws.
void note_boxes(Context& ctx, int boxes);

// What the drawing of a text does with each line in view. Shaped text is laid out with its first
// `fixed_length` bytes left to right and the rest in the text's own direction. Under Dear ImGui's
// built-in font the fonts are asked for what it draws, and a wrapped text with right-to-left
// characters shows each line reordered by itself (as the bidirectional algorithm wants), its first
// `fixed_length` bytes left to right and the rest as an isolated run of the text's own direction.
// Reordered lines are kept for the next frames.
class LineDisplay {
 public:
  LineDisplay(Context& ctx, std::string_view text, std::size_t fixed_length, bool reorder)
      : LineDisplay(ctx, std::min(fixed_length, text.size()),
                    text.substr(std::min(fixed_length, text.size())), reorder) {}
  // A text in two parts: `fixed_length` bytes, then `run`.
  LineDisplay(Context& ctx, std::size_t fixed_length, std::string_view run, bool reorder)
      : ctx_(ctx), run_(run), fixed_length_(fixed_length) {
    if (ctx.record) hooks_.rows = &rows_;
    if (current_shaping()) {
      hooks_.order = ReadingOrder::after_head(fixed_length);
      hooks_.boxed = [this](int boxes) { note_boxes(ctx_, boxes); };
      return;
    }
    hooks_.drawn = [this](std::string_view piece) { note_drawn(ctx_, piece); };
    // Only the lines in view are looked at, so a long text costs what is in view.
    if (reorder) {
      hooks_.show = [this](std::string_view logical, std::size_t from) {
        return line(logical, from);
      };
    }
  }
  LineDisplay(const LineDisplay&) = delete;
  LineDisplay& operator=(const LineDisplay&) = delete;
  const LineHooks* hooks() const { return &hooks_; }
  // What was drawn, for the record.
  std::vector<DrawnRow> take_rows() { return std::move(rows_); }

 private:
  std::string_view line(std::string_view logical, std::size_t from);

  Context& ctx_;
  std::string_view run_;  // what follows the fixed part
  std::size_t fixed_length_;
  std::optional<Direction> direction_;  // the text's, found with its first right-to-left line
  LineHooks hooks_;
  std::vector<DrawnRow> rows_;
};

}  // namespace vesper::ui::detail
