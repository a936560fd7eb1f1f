// Names as the interface shows them, and what the panels draw by hand at a place: text in a
// colour, bands behind rows, signs with a hover text.
//
// A name is drawn a piece at a time: each run of text between the characters it marks is a label
// of its own (read in its own direction, so nothing in it moves what stands beside it), and each
// marked character a small frame holding its short name. A name of any length costs what its
// first kilobyte costs.

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

#include "src/ui/format_characters.hpp"
#include "src/ui/layout.hpp"
#include "src/ui/line_display.hpp"
#include "src/ui/text_lines.hpp"

namespace vesper::ui {
namespace {

// More than any window shows of one line.
constexpr std::size_t longest_name_laid_out = 1024;
constexpr std::string_view ellipsis = "…";

ImU32 to_imgui(Colour colour) {
  return ImGui::ColorConvertFloat4ToU32(ImVec4(colour.r, colour.g, colour.b, colour.a));
}

// Room inside a mark's frame on each side of its text, and between the frame and its neighbours.
float mark_padding() {
  return std::round(ImGui::GetFontSize() * 0.15f);
}

struct LaidName {
  struct Part {
    std::string_view text;  // of the name, or the mark's short name
    bool mark = false;
    float width = 0;
  };
  std::vector<Part> parts;
  std::vector<std::string> marks;  // what the parts of marks view
  float width = 0;
  bool cut_short = false;  // only its start is laid out
};

LaidName lay_out_name(std::string_view name) {
  LaidName laid;
  const std::string_view start = start_of_line(name, longest_name_laid_out);
  laid.cut_short = start.size() < name.size();
  if (!has_format_marks(start)) {
    laid.parts.push_back({start, false, text_width(start)});
  } else {
    const auto pieces = name_pieces(start);
    laid.marks.reserve(pieces.size());
    for (const NamePiece& piece : pieces) {
      if (piece.mark.empty()) {
        const std::string_view text = start.substr(piece.begin, piece.end - piece.begin);
        laid.parts.push_back({text, false, text_width(text)});
      } else {
        const std::string& mark = laid.marks.emplace_back(piece.mark);
        laid.parts.push_back({mark, true, text_width(mark) + 4 * mark_padding()});
      }
    }
  }
  for (const auto& part : laid.parts)
    laid.width += part.width;
  if (laid.cut_short) laid.width += text_width(ellipsis);
  return laid;
}

// A run of a name's text at `at`, as a label draws it; its row's text joins `row`.
void draw_run(Context& ctx, ImVec2 at, std::string_view text, ImU32 colour, std::string* row) {
  const detail::Shown shown(text);
  detail::LineDisplay display(ctx, shown.view(), 0, false);
  draw_text(*ImGui::GetWindowDrawList(), at, colour, shown.view(), 0, display.hooks());
  if (!row) return;
  for (const DrawnRow& drawn : display.take_rows())
    *row += drawn.text;
}

// A mark: its short name, quieter, in a thin frame.
void draw_mark(Context& ctx, ImVec2 at, const LaidName::Part& part, std::string* row) {
  const float padding = mark_padding();
  const float height = ImGui::GetTextLineHeight();
  const ImU32 quiet = to_imgui(quiet_text(dark_theme()));
  ImGui::GetWindowDrawList()->AddRect(ImVec2(at.x + padding, at.y),
                                      ImVec2(at.x + part.width - padding, at.y + height), quiet,
                                      std::round(height * 0.2f));
  const detail::LineDisplay display(ctx, part.text, 0, false);
  draw_text(*ImGui::GetWindowDrawList(), ImVec2(at.x + 2 * padding, at.y), quiet, part.text, 0,
            display.hooks());
  // Appended piece by piece: GCC 12 at -O3 takes "[" + text + "]" for an overlapping copy.
  if (row) row->append("[").append(part.text).append("]");
}

}  // namespace

bool dark_theme() {
  const ImVec4 background = ImGui::GetStyle().Colors[ImGuiCol_WindowBg];
  return 0.2126f * background.x + 0.7152f * background.y + 0.0722f * background.z < 0.5f;
}

Colour text_colour() {
  const ImVec4 text = ImGui::GetStyle().Colors[ImGuiCol_Text];
  return {text.x, text.y, text.z, text.w};
}

float name_width(std::string_view name) {
  return lay_out_name(name).width;
}

float draw_name(Context& ctx, Point at, std::string_view name, Colour colour, float most_width,
                std::vector<DrawnRow>* rows) {
  const LaidName laid = lay_out_name(name);
  const ImU32 drawn_colour = to_imgui(colour);
  const bool cut = laid.cut_short || (most_width > 0 && laid.width > most_width);
  const float limit = most_width > 0 ? most_width : laid.width;
  const float ellipsis_width = cut ? text_width(ellipsis) : 0;
  std::string row;
  std::string* row_out = rows ? &row : nullptr;
  float x = at.x;
  bool ended = false;  // in "…" already
  for (const auto& part : laid.parts) {
    const float left = at.x + limit - x;
    const bool fits = part.width <= left - (cut ? ellipsis_width : 0);
    if (fits) {
      if (part.mark) {
        draw_mark(ctx, ImVec2(x, at.y), part, row_out);
      } else {
        draw_run(ctx, ImVec2(x, at.y), part.text, drawn_colour, row_out);
      }
      x += part.width;
      continue;
    }
    // The part that does not fit is cut, or, a mark, left out: "…" ends the name either way.
    const std::string shortened =
        part.mark ? std::string(ellipsis) : cut_to_width(part.text, std::max(0.0f, left));
    draw_run(ctx, ImVec2(x, at.y), shortened, drawn_colour, row_out);
    x += text_width(shortened);
    ended = true;
    break;
  }
  if (cut && !ended) {
    draw_run(ctx, ImVec2(x, at.y), ellipsis, drawn_colour, row_out);
    x += ellipsis_width;
  }
  if (rows) rows->push_back({at.x, std::move(row)});
  return x - at.x;
}

std::string start_of_name(std::string_view name, std::size_t most) {
  const std::string_view start = start_of_line(name, most);
  std::string out(start);
  if (start.size() < name.size()) out += ellipsis;
  return out;
}

void draw_text_at(Context& ctx, Point at, std::string_view text, Colour colour, float wrap_width,
                  std::vector<DrawnRow>* rows) {
  detail::LineDisplay display(ctx, text, 0, true);
  draw_text(*ImGui::GetWindowDrawList(), ImVec2(at.x, at.y), to_imgui(colour), text, wrap_width,
            display.hooks());
  if (rows) {
    for (auto& row : display.take_rows())
      rows->push_back(std::move(row));
  }
}

void draw_text_at(Context& ctx, Point at, std::string_view text, const TextLayout& layout,
                  Colour colour, std::vector<DrawnRow>* rows) {
  detail::LineDisplay display(ctx, text, 0, true);
  draw_layout(*ImGui::GetWindowDrawList(), ImVec2(at.x, at.y), to_imgui(colour), {}, text, layout,
              display.hooks());
  if (rows) {
    for (auto& row : display.take_rows())
      rows->push_back(std::move(row));
  }
}

void fill_rect(const Rect& rect, Colour colour) {
  ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(rect.x, rect.y),
                                            ImVec2(rect.right(), rect.bottom()), to_imgui(colour));
}

void hand_drawn_item(float width, float height) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const ImVec2 at = window->DC.CursorPos;
  const ImRect box(at, ImVec2(at.x + width, at.y + height));
  ImGui::ItemSize(box.GetSize(), 0.0f);
  ImGui::ItemAdd(box, 0);
}

void sign_at(Context& ctx, Point at, std::string_view sign, Colour colour, std::string_view name,
             std::string_view hover_text) {
  const Rect box{at.x, at.y, text_width(sign), ImGui::GetTextLineHeight()};
  // As a label draws it: shaped glyphs need nothing of Dear ImGui's own fonts.
  const detail::LineDisplay display(ctx, sign, 0, false);
  draw_text(*ImGui::GetWindowDrawList(), ImVec2(at.x, at.y), to_imgui(colour), sign, 0,
            display.hooks());
  if (ImGui::IsWindowHovered() &&
      ImGui::IsMouseHoveringRect(ImVec2(box.x, box.y), ImVec2(box.right(), box.bottom()))) {
    ImGui::BeginTooltip();
    ImGui::TextUnformatted(hover_text.data(), hover_text.data() + hover_text.size());
    ImGui::EndTooltip();
  }
  if (ctx.record) {
    ctx.record->widgets.push_back({WidgetKind::mark, std::string(name), ctx.current_window, box,
                                   false, std::string(hover_text)});
  }
}

}  // namespace vesper::ui
