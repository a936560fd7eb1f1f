// Menus opened by a right-click, and the clipboard, over Dear ImGui's popups and clipboard.

#include <imgui.h>

#include <string>

#include "src/ui/layout.hpp"

namespace vesper::ui {

bool last_item_right_clicked() {
  // On release, as Dear ImGui's own context menus open.
  return ImGui::IsMouseReleased(ImGuiMouseButton_Right) &&
         ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenBlockedByPopup);
}

void open_menu(const char* id) {
  ImGui::OpenPopup(id);
}

Menu::Menu(Context& ctx, const char* id) : ctx_(ctx) {
  open_ = ImGui::BeginPopup(id);
  if (!open_) return;
  outer_window_ = ctx.current_window;
  ctx.current_window = id;
  if (ctx.record) {
    const ImVec2 pos = ImGui::GetWindowPos();
    const ImVec2 size = ImGui::GetWindowSize();
    ctx.record->widgets.push_back(
        {WidgetKind::window, id, id, Rect{pos.x, pos.y, size.x, size.y}, false, {}});
  }
}

Menu::~Menu() {
  if (!open_) return;
  ImGui::EndPopup();
  ctx_.current_window = outer_window_;
}

bool Menu::command(std::string_view label) {
  // A selectable in a popup closes it when clicked.
  return selectable(ctx_, label, false, selectable_width(label));
}

void set_clipboard_text(std::string_view text) {
  ImGui::SetClipboardText(std::string(text).c_str());
}

}  // namespace vesper::ui
