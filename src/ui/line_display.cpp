#include "src/ui/line_display.hpp"

#include "src/ui/utf8.hpp"

namespace vesper::ui::detail {

void note_drawn(Context& ctx, std::string_view text) {
  const bool heading = ctx.heading_font != nullptr && ImGui::GetFont() == ctx.heading_font;
  GlyphDemand& demand = heading ? ctx.heading_glyphs : ctx.glyphs;
  demand.note(text);
  if (!ctx.record || (ctx.redraw_allowed && demand.has_new())) return;
  const ImFont* font = ImGui::GetFont();
  for (std::size_t at = 0; at < text.size();) {
    const char32_t c = next_character(text, at);
    if (c == '\n' || c == '\r' || c == '\t') continue;
    if (font->FindGlyphNoFallback(static_cast<ImWchar>(c)) == nullptr) {
      ++ctx.record->replacement_glyphs;
    }
  }
}

void note_boxes(Context& ctx, int boxes) {
  if (ctx.record) ctx.record->replacement_glyphs += boxes;
}

std::string_view LineDisplay::line(std::string_view logical, std::size_t from) {
  const std::size_t to = from + logical.size();
  // A line with no right-to-left character reads as it is, unless it belongs to a right-to-left
  // text (its numbers and punctuation then run from the right).
  if (!needs_reordering(logical) && to <= fixed_length_) return logical;
  if (!direction_) direction_ = first_strong_direction(run_);
  if (*direction_ == Direction::left_to_right && !needs_reordering(logical)) return logical;
  const std::size_t split = std::clamp(fixed_length_, from, to) - from;
  const bool right_to_left = *direction_ == Direction::right_to_left;
  auto& kept = ctx_.reordered;
  auto found = kept.find(logical);
  if (found != kept.end() && found->second.fixed_length == split &&
      found->second.right_to_left == right_to_left) {
    return found->second.visual;
  }
  // Enough for every line in view many times over; a long scroll starts afresh.
  constexpr std::size_t kept_at_most = 4096;
  if (found == kept.end() && kept.size() >= kept_at_most) kept.clear();
  ReorderedLine& entry = kept[std::string(logical)];
  entry = {split, right_to_left,
           visual_line(logical.substr(0, split), logical.substr(split), *direction_)};
  return entry.visual;
}

}  // namespace vesper::ui::detail
