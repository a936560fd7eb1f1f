// Choices and the lines that explain them, as a settings window shows them: a round button for
// one choice among several, a quieter line under an item, and rows set in under a heading.

#include <imgui.h>

#include <string>

#include "src/ui/layout.hpp"

namespace vesper::ui {

bool radio_button(Context& ctx, std::string_view label, bool selected) {
  const std::string text(label);
  ctx.glyphs.note(text);
  ImGui::PushID(text.c_str());
  // Drawn by Dear ImGui with its label, so "##" must not hide part of it: the label is drawn
  // after an empty button.
  const bool clicked = ImGui::RadioButton("##choice", selected);
  ImGui::SameLine(0, ImGui::GetStyle().ItemInnerSpacing.x);
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  const bool label_clicked = ImGui::IsItemClicked(ImGuiMouseButton_Left);
  ImGui::PopID();
  // The record spans the button and its label, as a check box's does.
  if (ctx.record) {
    const ImVec2 label_max = ImGui::GetItemRectMax();
    record_last_item(ctx, WidgetKind::radio_button, label, selected);
    Rect& rect = ctx.record->widgets.back().rect;
    const float left = rect.x - ImGui::GetFrameHeight() - ImGui::GetStyle().ItemInnerSpacing.x;
    rect.width = label_max.x - left;
    rect.x = left;
  }
  return clicked || label_clicked;
}

void quiet_label(Context& ctx, std::string_view text) {
  ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
  wrapped_label(ctx, text);
  ImGui::PopStyleColor();
}

float checkbox_label_offset() {
  return ImGui::GetFrameHeight() + ImGui::GetStyle().ItemInnerSpacing.x;
}

void indent(float width) {
  ImGui::Indent(width);
}

void unindent(float width) {
  ImGui::Unindent(width);
}

}  // namespace vesper::ui
