// Text of any length drawn at the cost of what is in view. Dear ImGui's own text functions measure
// a text and then reserve vertices for all of it from its first visible line on, so a very long
// line (a message of a million characters) would ask for a draw list of millions of vertices. Here
// the text is walked line by line (wrapped as Dear ImGui wraps), and only lines inside the clip
// rectangle are drawn, each cut to its visible part and to bounded pieces.

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstring>

#include "src/ui/layout.hpp"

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

// Calls visit(begin, end) for each line as drawn, top to bottom, until it returns false. Lines end
// at line breaks and, when `wrap_width` is positive, where Dear ImGui's word wrapping ends them
// (the blanks after a wrap are skipped). A final line break starts no empty line, as with Dear
// ImGui's own measure.
template <class Visit>
void for_each_line(const Font& font, std::string_view text, float wrap_width, Visit visit) {
  const char* s = text.data();
  const char* const end = s + text.size();
  for (;;) {
    const auto* found = static_cast<const char*>(std::memchr(s, '\n', end - s));
    const char* const paragraph_end = found ? found : end;
    if (wrap_width > 0) {
      const char* line = s;
      do {
        const char* line_end =
            font.font->CalcWordWrapPositionA(font.scale, line, paragraph_end, wrap_width);
        if (!visit(line, line_end)) return;
        line = line_end;
        while (line < paragraph_end && (*line == ' ' || *line == '\t'))
          ++line;
      } while (line < paragraph_end);
    } else if (!visit(s, paragraph_end)) {
      return;
    }
    if (!found || found + 1 == end) return;
    s = found + 1;
  }
}

// One line cut to the clip rectangle's width: what lies left of it is skipped by its advances,
// and drawing stops past its right edge.
void draw_line(ImDrawList& draw, const Font& font, ImVec2 at, ImU32 colour, const char* s,
               const char* end, const ImVec4& clip) {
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
  if (stop > s) draw.AddText(font.font, font.size, at, colour, s, stop);
}

}  // namespace

TextExtent measure_text(std::string_view utf8, float wrap_width) {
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

void draw_text(ImDrawList& draw, ImVec2 at, ImU32 colour, std::string_view utf8, float wrap_width) {
  const Font font = current_font();
  const ImVec2 clip_min = draw.GetClipRectMin();
  const ImVec2 clip_max = draw.GetClipRectMax();
  const ImVec4 clip(clip_min.x, clip_min.y, clip_max.x, clip_max.y);
  float y = at.y;
  for_each_line(font, utf8, wrap_width, [&](const char* begin, const char* end) {
    if (y > clip.w) return false;
    if (y + font.size >= clip.y) draw_line(draw, font, ImVec2(at.x, y), colour, begin, end, clip);
    y += font.size;
    return true;
  });
}

void text_item(std::string_view utf8, float wrap_width) {
  if (ImGui::GetCurrentWindow()->SkipItems) return;
  text_item(utf8, wrap_width, measure_text(utf8, wrap_width));
}

void text_item(std::string_view utf8, float wrap_width, const TextExtent& extent) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  if (window->SkipItems) return;
  // Placed as Dear ImGui places text: on the line's text baseline (after AlignTextToFramePadding,
  // level with the fields beside it).
  const ImVec2 at(window->DC.CursorPos.x,
                  window->DC.CursorPos.y + window->DC.CurrLineTextBaseOffset);
  const ImVec2 size(extent.width, extent.height);
  const ImRect box(at, ImVec2(at.x + size.x, at.y + size.y));
  ImGui::ItemSize(size, 0.0f);
  if (!ImGui::ItemAdd(box, 0)) return;
  draw_text(*window->DrawList, at, ImGui::GetColorU32(ImGuiCol_Text), utf8, wrap_width);
}

float wrap_width_to_region_end() {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  return ImGui::CalcWrapWidthForPos(window->DC.CursorPos, 0.0f);
}

}  // namespace vesper::ui
