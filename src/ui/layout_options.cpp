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
  // One item of the button and its label, as a check box is. Dear ImGui would hide what follows
  // "##" in a label, so the label is drawn beside an empty button.
  ImGui::BeginGroup();
  const bool clicked = ImGui::RadioButton("##choice", selected);
  ImGui::SameLine(0, ImGui::GetStyle().ItemInnerSpacing.x);
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  const bool label_clicked = ImGui::IsItemClicked(ImGuiMouseButton_Left);
  ImGui::EndGroup();
  ImGui::PopID();
  record_last_item(ctx, WidgetKind::radio_button, label, selected);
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
