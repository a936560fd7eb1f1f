// Where a scroll area's view stands, and what moves it, for views that keep up with content
// added at their end.

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>

#include "src/ui/layout.hpp"

namespace vesper::ui {

float scroll_offset() {
  return ImGui::GetScrollY();
}

float content_below_view() {
  const ImGuiWindow* window = ImGui::GetCurrentWindow();
  // The cursor's furthest point covers a clipped list's rows out of view too.
  return std::max(0.0f, window->DC.CursorMaxPos.y - window->InnerRect.Max.y);
}

void scroll_to_end() {
  const ImGuiWindow* window = ImGui::GetCurrentWindow();
  // The target is clamped to the content's extent when the next frame begins the area, by which
  // time that extent includes this frame's content.
  ImGui::SetScrollFromPosY(window->DC.CursorMaxPos.y - window->Pos.y, 1.0f);
}

void scroll_to_below_cursor(float below) {
  ImGui::SetScrollY(std::max(0.0f, ImGui::GetCursorPosY() + below));
}

void set_scroll_offset(float offset) {
  ImGui::SetScrollY(std::max(0.0f, offset));
}

float view_height() {
  return ImGui::GetCurrentWindow()->InnerRect.GetHeight();
}

void place_at_view_bottom(float width) {
  const ImGuiWindow* window = ImGui::GetCurrentWindow();
  const ImGuiStyle& style = ImGui::GetStyle();
  const ImRect view = window->InnerRect;
  const float height = ImGui::GetFrameHeight();
  ImGui::SetCursorScreenPos(ImVec2(std::max(view.Min.x, (view.Min.x + view.Max.x - width) / 2),
                                   view.Max.y - height - style.ItemSpacing.y));
}

}  // namespace vesper::ui
