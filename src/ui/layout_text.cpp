// Text of any length drawn at the cost of what is in view. Dear ImGui's own text functions measure
// a text and then reserve vertices for all of it from its first visible line on, so a very long
// line (a message of a million characters) would ask for a draw list of millions of vertices. Here
// the text is walked line by line, and only lines inside the clip rectangle are drawn, each cut to
// its visible part and to bounded pieces.
//
// With the window's fonts the text is shaped, wrapped where its scripts allow and drawn by glyph
// (layout_shaped.cpp); under Dear ImGui's built-in font, which has no shaping, it is wrapped as
// Dear ImGui wraps and drawn by character, as below.

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstring>
#include <optional>

#include "src/ui/bidi.hpp"
#include "src/ui/layout.hpp"
#include "src/ui/shaped_text.hpp"

namespace vesper::ui {
namespace {

// The most bytes of one line drawn in one frame: far more than any line in view can show, unless
// its characters take no width (a run of combining marks), which would otherwise be unbounded.
constexpr std::ptrdiff_t widest_drawn_line = 4096;

struct Font {
  ImFont* font;
  float size;   // pixels, also the line height
  float scale;  // from the font's own size
};

Font current_font() {
  ImFont* font = ImGui::GetFont();
  const float size = ImGui::GetFontSize();
  return {font, size, size / font->FontSize};
}

// The next character and where the one after it starts; invalid bytes read as U+FFFD, one at a
// time.
const char* next_character(const char* s, const char* end, unsigned int& c) {
  c = static_cast<unsigned char>(*s);
  if (c < 0x80) return s + 1;
  return s + ImTextCharFromUtf8(&c, s, end);
}

float advance(const Font& font, unsigned int c) {
  return font.font->GetCharAdvance(static_cast<ImWchar>(c)) * font.scale;
}

float line_width(const Font& font, const char* s, const char* end) {
  float width = 0;
  while (s < end) {
    unsigned int c = 0;
    s = next_character(s, end, c);
    if (c != '\r') width += advance(font, c);
  }
  return width;
}

// Where the paragraph that starts at `begin` ends (its line break, or the text's end), searched
// for only as far as a caller needs: a line of a long paragraph is decided by its first part.
class ParagraphEnd {
 public:
  ParagraphEnd(const char* begin, const char* text_end) : searched_(begin), text_end_(text_end) {}

  // The paragraph's end when it comes before `limit`, else `limit`.
  const char* within(const char* limit) {
    if (!known_ && limit > searched_) {
      const auto* found = static_cast<const char*>(std::memchr(searched_, '\n', limit - searched_));
      if (found || limit == text_end_) {
        end_ = found ? found : text_end_;
        known_ = true;
      } else {
        searched_ = limit;
      }
    }
    return known_ && end_ < limit ? end_ : limit;
  }
  const char* get() { return within(text_end_); }
  bool known() const { return known_; }

 private:
  const char* searched_;  // no line break before this
  const char* text_end_;
  const char* end_ = nullptr;
  bool known_ = false;
};

// Dear ImGui's word wrap for the line starting at `line`, reading no further into the paragraph
// than the wrap needs: its answer before the end of what it was shown is final.
const char* wrap_line(const Font& font, const char* line, ParagraphEnd& paragraph,
                      const char* text_end, float wrap_width) {
  for (std::ptrdiff_t window = 4096;; window *= 2) {
    const char* limit = text_end - line > window ? line + window : text_end;
    // Never inside a character, which would read as another one.
    while (limit < text_end && limit > line && (static_cast<unsigned char>(*limit) & 0xC0) == 0x80)
      --limit;
    const char* bound = paragraph.within(limit);
    const char* line_end = font.font->CalcWordWrapPositionA(font.scale, line, bound, wrap_width);
    if (line_end < bound || paragraph.known()) return line_end;
  }
}

// Calls visit(begin, end) for each line as drawn, top to bottom, until it returns false. Lines end
// at line breaks and, when `wrap_width` is positive, where Dear ImGui's word wrapping ends them
// (the blanks after a wrap are skipped). A final line break starts no empty line, as with Dear
// ImGui's own measure. `from` is where a line starts, the text's start or a line start found
// before.
template <class Visit>
void for_each_line(const Font& font, std::string_view text, float wrap_width, Visit visit,
                   std::size_t from = 0) {
  const char* s = text.data() + from;
  const char* const end = text.data() + text.size();
  for (;;) {
    ParagraphEnd paragraph(s, end);
    if (wrap_width > 0) {
      const char* line = s;
      for (;;) {
        const char* line_end = wrap_line(font, line, paragraph, end, wrap_width);
        if (!visit(line, line_end)) return;
        line = line_end;
        while (line < end && (*line == ' ' || *line == '\t'))
          ++line;
        if (line == paragraph.within(std::min(line + 1, end))) break;
      }
    } else if (!visit(s, paragraph.get())) {
      return;
    }
    const char* paragraph_end = paragraph.get();
    if (paragraph_end == end || paragraph_end + 1 == end) return;
    s = paragraph_end + 1;
  }
}

// One line cut to the clip rectangle's width: what lies left of it is skipped by its advances,
// and drawing stops past its right edge.
void draw_line(ImDrawList& draw, const Font& font, ImVec2 at, ImU32 colour, const char* s,
               const char* end, const ImVec4& clip, const LineHooks* hooks) {
  // A glyph may reach a little beyond its advance; a font size of margin keeps it whole.
  while (s < end) {
    unsigned int c = 0;
    const char* next = next_character(s, end, c);
    const float width = c == '\r' ? 0 : advance(font, c);
    if (at.x + width + font.size >= clip.x) break;
    at.x += width;
    s = next;
  }
  const char* stop = s;
  float x = at.x;
  while (stop < end && x <= clip.z && stop - s < widest_drawn_line) {
    unsigned int c = 0;
    const char* next = next_character(stop, end, c);
    if (c != '\r') x += advance(font, c);
    stop = next;
  }
  if (stop <= s) return;
  draw.AddText(font.font, font.size, at, colour, s, stop);
  if (hooks && hooks->drawn) hooks->drawn(std::string_view(s, static_cast<std::size_t>(stop - s)));
}

// A line of a text (its bytes from `from` on) in the form it is drawn in.
std::string_view shown_line(std::string_view logical, std::size_t from, const LineHooks* hooks) {
  if (!hooks || !hooks->show) return logical;
  return hooks->show(logical, from);
}

// A line of `text` from `begin` to `end` in the form it is drawn in.
std::string_view shown_line(std::string_view text, const char* begin, const char* end,
                            const LineHooks* hooks) {
  return shown_line(std::string_view(begin, static_cast<std::size_t>(end - begin)),
                    static_cast<std::size_t>(begin - text.data()), hooks);
}

// The bytes from..to of a text in two parts, `head` then `rest`: a view of one part, or for the
// line across both a copy in `joined` of as much as one line can draw.
std::string_view text_part(std::string_view head, std::string_view rest, std::size_t from,
                           std::size_t to, std::string& joined) {
  if (from >= head.size()) return rest.substr(from - head.size(), to - from);
  if (to <= head.size()) return head.substr(from, to - from);
  std::size_t taken = std::min<std::size_t>(to - head.size(), widest_drawn_line);
  // Never inside a character, which would read as another one.
  while (taken < to - head.size() && taken > 0 &&
         (static_cast<unsigned char>(rest[taken]) & 0xC0) == 0x80)
    --taken;
  joined.assign(head.substr(from));
  joined.append(rest.substr(0, taken));
  return joined;
}

}  // namespace

TextExtent measure_text(std::string_view utf8, float wrap_width, const ReadingOrder& order) {
  if (FontShaping* shaped = detail::current_shaping()) {
    return detail::shaped_extent(*shaped, utf8, wrap_width, order);
  }
  const Font font = current_font();
  TextExtent extent;
  float widest = 0;
  for_each_line(font, utf8, wrap_width, [&](const char* begin, const char* end) {
    ++extent.lines;
    widest = std::max(widest, line_width(font, begin, end));
    return true;
  });
  // Rounded up to whole pixels, as Dear ImGui's CalcTextSize does.
  extent.width = IM_TRUNC(widest + 0.99999f);
  extent.height = static_cast<float>(extent.lines) * font.size;
  return extent;
}

void draw_text(ImDrawList& draw, ImVec2 at, ImU32 colour, std::string_view utf8, float wrap_width,
               const LineHooks* hooks) {
  if (FontShaping* shaped = detail::current_shaping()) {
    detail::draw_shaped(draw, *shaped, at, colour, utf8, wrap_width, hooks);
    return;
  }
  const Font font = current_font();
  const ImVec2 clip_min = draw.GetClipRectMin();
  const ImVec2 clip_max = draw.GetClipRectMax();
  const ImVec4 clip(clip_min.x, clip_min.y, clip_max.x, clip_max.y);
  float y = at.y;
  for_each_line(font, utf8, wrap_width, [&](const char* begin, const char* end) {
    if (y > clip.w) return false;
    if (y + font.size >= clip.y) {
      const std::string_view line = shown_line(utf8, begin, end, hooks);
      draw_line(draw, font, ImVec2(at.x, y), colour, line.data(), line.data() + line.size(), clip,
                hooks);
    }
    y += font.size;
    return true;
  });
}

void update_layout(TextLayout& layout, std::string_view utf8, float wrap_width, TextEdit edit,
                   const ReadingOrder& order) {
  using Line = TextLayout::Line;
  const Font font = current_font();
  FontShaping* shaped = detail::current_shaping();
  const char* const base = utf8.data();
  // The text's lines from the line that starts at `from`, as the font wraps them.
  const auto lines_from = [&](std::size_t from, const std::function<bool(const Line&)>& visit) {
    if (shaped) {
      detail::shaped_lines(*shaped, utf8, wrap_width, order, from, visit);
      return;
    }
    for_each_line(
        font, utf8, wrap_width,
        [&](const char* begin, const char* end) {
          return visit({static_cast<std::uint32_t>(begin - base),
                        static_cast<std::uint32_t>(end - base), line_width(font, begin, end)});
        },
        from);
  };
  std::vector<Line> old = std::move(layout.lines);
  layout.lines.clear();
  const std::size_t old_size = layout.text_size;
  const bool same_shape = layout.wrap_width == wrap_width && layout.font == font.font &&
                          layout.font_size == font.size && !old.empty();
  if (same_shape && utf8.size() == old_size && edit.unchanged_prefix >= old_size) {
    layout.lines = std::move(old);
    return;
  }
  if (!same_shape) {
    old.clear();
    edit = {};
  }
  const std::size_t prefix = std::min({edit.unchanged_prefix, old_size, utf8.size()});
  const std::size_t suffix =
      std::min({edit.unchanged_suffix, old_size - prefix, utf8.size() - prefix});

  // A line's end was chosen by looking ahead into the next line, so the lines kept are those
  // whose next line still ends within the unchanged start.
  const auto first_changed = std::partition_point(
      old.begin(), old.end(), [&](const Line& line) { return line.end <= prefix; });
  const std::size_t restart =
      first_changed == old.begin() ? 0 : static_cast<std::size_t>(first_changed - old.begin()) - 1;
  layout.lines.assign(old.begin(), old.begin() + static_cast<std::ptrdiff_t>(restart));

  // Past the edit, a line that starts where an old line started in the unchanged end has the same
  // text after it, so from there on the old lines hold, moved by the change in length.
  const auto moved = static_cast<std::int64_t>(utf8.size()) - static_cast<std::int64_t>(old_size);
  const std::size_t old_suffix_start = old_size - suffix;
  std::size_t candidate = restart;
  lines_from(restart == 0 ? 0 : old[restart].begin, [&](const Line& line) {
    const std::int64_t old_at = static_cast<std::int64_t>(line.begin) - moved;
    if (suffix > 0 && old_at >= static_cast<std::int64_t>(old_suffix_start)) {
      while (candidate < old.size() && old[candidate].begin < old_at)
        ++candidate;
      if (candidate < old.size() && old[candidate].begin == old_at) {
        for (std::size_t i = candidate; i < old.size(); ++i) {
          layout.lines.push_back({static_cast<std::uint32_t>(old[i].begin + moved),
                                  static_cast<std::uint32_t>(old[i].end + moved), old[i].width});
        }
        return false;
      }
    }
    layout.lines.push_back(line);
    return true;
  });

  float widest = 0;
  for (const Line& line : layout.lines)
    widest = std::max(widest, line.width);
  layout.width = IM_TRUNC(widest + 0.99999f);
  layout.text_size = utf8.size();
  layout.wrap_width = wrap_width;
  layout.font = font.font;
  layout.font_size = font.size;
}

namespace {

// Adds a text item of `size` at the cursor, placed as Dear ImGui places text: on the line's text
// baseline (after AlignTextToFramePadding, level with the fields beside it). Where its text starts,
// or nothing when the item is clipped away.
std::optional<ImVec2> place_text_item(ImVec2 size) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  if (window->SkipItems) return std::nullopt;
  const ImVec2 at(window->DC.CursorPos.x,
                  window->DC.CursorPos.y + window->DC.CurrLineTextBaseOffset);
  ImGui::ItemSize(size, 0.0f);
  if (!ImGui::ItemAdd(ImRect(at, ImVec2(at.x + size.x, at.y + size.y)), 0)) return std::nullopt;
  return at;
}

}  // namespace

void text_item(std::string_view utf8, const TextLayout& layout, const LineHooks* hooks) {
  text_item(utf8, {}, layout, hooks);
}

void text_item(std::string_view head, std::string_view rest, const TextLayout& layout,
               const LineHooks* hooks) {
  const Font font = current_font();
  const auto count = static_cast<std::ptrdiff_t>(layout.lines.size());
  const auto at = place_text_item(ImVec2(layout.width, static_cast<float>(count) * font.size));
  if (!at) return;
  ImDrawList& draw = *ImGui::GetWindowDrawList();
  const ImVec2 clip_min = draw.GetClipRectMin();
  const ImVec2 clip_max = draw.GetClipRectMax();
  const ImVec4 clip(clip_min.x, clip_min.y, clip_max.x, clip_max.y);
  const ImU32 colour = ImGui::GetColorU32(ImGuiCol_Text);
  const auto first = std::clamp<std::ptrdiff_t>(
      static_cast<std::ptrdiff_t>((clip.y - at->y) / font.size) - 1, 0, count);
  const auto last = std::clamp<std::ptrdiff_t>(
      static_cast<std::ptrdiff_t>((clip.w - at->y) / font.size) + 1, 0, count);
  std::string joined;
  FontShaping* shaped = detail::current_shaping();
  const ReadingOrder order = hooks ? hooks->order : ReadingOrder::label();
  // The first strong direction of the text's bytes `from` to `to`, across its two parts: what a
  // part the line cuts reads in, on each of its lines.
  const auto direction_of = [&](std::size_t from, std::size_t to) {
    const auto in = [&](std::string_view piece, std::size_t offset) {
      const std::size_t begin = std::clamp(from, offset, offset + piece.size()) - offset;
      const std::size_t end = std::clamp(to, offset, offset + piece.size()) - offset;
      return strong_direction(piece.substr(begin, end - begin));
    };
    return in(head, 0).value_or(in(rest, head.size()).value_or(Direction::left_to_right));
  };
  for (std::ptrdiff_t i = first; i < last; ++i) {
    const TextLayout::Line& line = layout.lines[static_cast<std::size_t>(i)];
    if (line.end > head.size() + rest.size()) break;  // a layout of another text: drawn no further
    const ImVec2 line_at(at->x, at->y + static_cast<float>(i) * font.size);
    const std::string_view part = text_part(head, rest, line.begin, line.end, joined);
    if (shaped) {
      if (line_at.y + font.size < clip.y)
        continue;  // as draw_text leaves it: wholly above the view
      detail::draw_shaped_line(
          draw, *shaped, line_at, colour, part,
          order.slice(head.size() + rest.size(), direction_of, line.begin, line.end), clip, hooks);
      continue;
    }
    const std::string_view shown = shown_line(part, line.begin, hooks);
    draw_line(draw, font, line_at, colour, shown.data(), shown.data() + shown.size(), clip, hooks);
  }
}

bool layout_fits(const TextLayout& layout, std::size_t text_size, float wrap_width) {
  return !layout.lines.empty() && layout.text_size == text_size &&
         layout.wrap_width == wrap_width && layout.font == ImGui::GetFont() &&
         layout.font_size == ImGui::GetFontSize();
}

void text_item(std::string_view utf8, float wrap_width, const LineHooks* hooks) {
  if (ImGui::GetCurrentWindow()->SkipItems) return;
  text_item(utf8, wrap_width,
            measure_text(utf8, wrap_width, hooks ? hooks->order : ReadingOrder::label()), hooks);
}

void text_item(std::string_view utf8, float wrap_width, const TextExtent& extent,
               const LineHooks* hooks) {
  const auto at = place_text_item(ImVec2(extent.width, extent.height));
  if (at)
    draw_text(*ImGui::GetWindowDrawList(), *at, ImGui::GetColorU32(ImGuiCol_Text), utf8, wrap_width,
              hooks);
}

float wrap_width_to_region_end() {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  return ImGui::CalcWrapWidthForPos(window->DC.CursorPos, 0.0f);
}

}  // namespace vesper::ui
