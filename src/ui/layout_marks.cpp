// Small marks drawn beside a row's label, such as the number of unread messages of a room, and
// labelled rules between the parts of a list; the parts of a label a search found, the message it
// picked, and the shortcut that opens it.

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "src/ui/layout.hpp"

namespace vesper::ui {

void count_mark(Context& ctx, std::string_view label, std::uint32_t count, bool flagged) {
  if (count == 0) return;
  const std::string number = (flagged ? "@ " : "") + std::to_string(count);
  if (ctx.record && !ctx.record->widgets.empty()) ctx.record->widgets.back().text = number;
  if (!ImGui::IsItemVisible()) return;
  const ImVec2 row_min = ImGui::GetItemRectMin();
  const ImVec2 row_max = ImGui::GetItemRectMax();
  const float padding = std::round(ImGui::GetFontSize() * 0.35f);
  const float height = ImGui::GetTextLineHeight();
  const float width = text_width(number) + 2 * padding;
  // Beside the label, but never past the row's end: a long name runs under the mark instead.
  const float gap = std::round(ImGui::GetFontSize() * 0.4f);
  const float x = std::min(row_min.x + name_width(label) + gap, row_max.x - width);
  // The row's highlight reaches into the spacing around it; the mark sits on the text's line.
  const ImVec2 at(std::max(row_min.x, x), std::round((row_min.y + row_max.y - height) / 2));
  ImDrawList& draw = *ImGui::GetWindowDrawList();
  draw.AddRectFilled(at, ImVec2(at.x + width, at.y + height),
                     ImGui::GetColorU32(ImGuiCol_ButtonActive), height / 2);
  draw_text(draw, ImVec2(at.x + padding, at.y), ImGui::GetColorU32(ImGuiCol_Text), number);
}

void labelled_rule(Context& ctx, std::string_view text, float width) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  if (window->SkipItems) return;
  const float height = ImGui::GetTextLineHeight();
  const ImVec2 at = window->DC.CursorPos;
  ImGui::ItemSize(ImVec2(width, height), 0.0f);
  if (ImGui::ItemAdd(ImRect(at, ImVec2(at.x + width, at.y + height)), 0)) {
    ImDrawList& draw = *ImGui::GetWindowDrawList();
    const float label_width = text_width(text);
    const float label_x = std::max(at.x, std::round(at.x + (width - label_width) / 2));
    const float gap = std::round(ImGui::GetFontSize() * 0.5f);
    const float middle = std::round(at.y + height / 2);
    const ImU32 rule = ImGui::GetColorU32(ImGuiCol_Separator);
    if (label_x - gap > at.x) {
      draw.AddLine(ImVec2(at.x, middle), ImVec2(label_x - gap, middle), rule);
    }
    if (label_x + label_width + gap < at.x + width) {
      draw.AddLine(ImVec2(label_x + label_width + gap, middle), ImVec2(at.x + width, middle), rule);
    }
    ctx.glyphs.note(text);
    draw_text(draw, ImVec2(label_x, at.y), ImGui::GetColorU32(ImGuiCol_Text), text);
  }
  record_last_item(ctx, WidgetKind::separator, text);
}

void mark_found(Context& ctx, std::string_view text, const std::vector<TextSpan>& spans) {
  if (ctx.record) {
    for (const TextSpan& span : spans) {
      if (span.begin >= span.end || span.end > text.size()) continue;
      ctx.record->widgets.push_back({WidgetKind::mark,
                                     "found",
                                     ctx.current_window,
                                     {},
                                     false,
                                     std::string(text.substr(span.begin, span.end - span.begin))});
    }
  }
  if (!ImGui::IsItemVisible()) return;
  // A selectable's row reaches half the item spacing to the left of where its text starts (Dear
  // ImGui widens it so), and the text is a font's line high in its middle.
  const ImVec2 row_min = ImGui::GetItemRectMin();
  const ImVec2 row_max = ImGui::GetItemRectMax();
  const float text_x = row_min.x + IM_TRUNC(ImGui::GetStyle().ItemSpacing.x * 0.5f);
  const float height = ImGui::GetTextLineHeight();
  const float top = std::round((row_min.y + row_max.y - height) / 2);
  ImDrawList& draw = *ImGui::GetWindowDrawList();
  for (const TextSpan& span : spans) {
    if (span.begin >= span.end || span.end > text.size()) continue;
    const float from = text_x + text_width(text.substr(0, span.begin));
    const float to = std::min(row_max.x, text_x + text_width(text.substr(0, span.end)));
    if (to <= from) continue;
    draw.AddRectFilled(ImVec2(from, top), ImVec2(to, top + height),
                       ImGui::GetColorU32(ImGuiCol_TextSelectedBg), 2.0f);
  }
}

bool ctrl_shortcut_pressed(char letter) {
  if (letter < 'a' || letter > 'z') return false;
  const ImGuiIO& io = ImGui::GetIO();
  if (!io.KeyCtrl || io.KeyAlt || io.KeyShift) return false;
  return ImGui::IsKeyPressed(static_cast<ImGuiKey>(ImGuiKey_A + (letter - 'a')), false);
}

}  // namespace vesper::ui
