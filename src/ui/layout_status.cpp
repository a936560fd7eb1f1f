#include "src/ui/layout_status.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <optional>
#include <utility>

#include "src/ui/layout.hpp"

namespace vesper::ui {
namespace {

constexpr float mark_radius = 3.5f;  // points
constexpr float mark_inset = 4;      // from the item's right end, points
constexpr float notice_margin = 8;
constexpr float notice_rounding = 4;
constexpr float notice_widest_share = 0.45f;  // of the window's width

ImU32 tone_colour(StatusTone tone) {
  switch (tone) {
    case StatusTone::good:
      return IM_COL32(56, 173, 79, 255);
    case StatusTone::waiting:
      return IM_COL32(230, 158, 25, 255);
    case StatusTone::trouble:
      return IM_COL32(217, 56, 51, 255);
    case StatusTone::idle:
      break;
  }
  return ImGui::GetColorU32(ImGuiCol_TextDisabled);
}

}  // namespace

double frame_time() {
  return ImGui::GetTime();
}

void mark_last_item(Context& ctx, StatusTone tone, std::string_view name) {
  const ImVec2 min = ImGui::GetItemRectMin();
  const ImVec2 max = ImGui::GetItemRectMax();
  const float radius = mark_radius * ctx.scale;
  const ImVec2 centre(max.x - mark_inset * ctx.scale - radius, (min.y + max.y) / 2);
  if (ImGui::IsItemVisible()) {
    ImGui::GetWindowDrawList()->AddCircleFilled(centre, radius, tone_colour(tone));
  }
  if (!ctx.record) return;
  ctx.record->widgets.push_back({WidgetKind::mark,
                                 std::string(name),
                                 ctx.current_window,
                                 Rect{centre.x - radius, centre.y - radius, 2 * radius, 2 * radius},
                                 false,
                                 {}});
}

void hover_text_for_last_item(Context& ctx, const std::string& text) {
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", text.c_str());
  if (ctx.record && !ctx.record->widgets.empty()) ctx.record->widgets.back().text = text;
}

namespace {

bool overlaps(const Rect& a, const Rect& b) {
  return a.x < b.right() && b.x < a.right() && a.y < b.bottom() && b.y < a.bottom();
}

// Where a notice of `size` goes: near the top right corner of the area below the top panel, or,
// where that would cover what a floating window shows, the first place clear of it down the right
// edge, then down the left edge; none while there is no such place.
std::optional<Rect> notice_place(const Context& ctx, ImVec2 size, float margin) {
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  const float top = ctx.free_area.y + margin;
  const float lowest = display.y - margin - size.y;
  const float step = std::max(1.0f, ImGui::GetFontSize() / 4);
  for (const float x : {display.x - margin - size.x, margin}) {
    if (x < 0) continue;
    for (float y = top; y <= lowest; y += step) {
      // Clear of them by a margin too, so that it never seems to belong to one.
      const Rect place{x - margin, y - margin, size.x + 2 * margin, size.y + 2 * margin};
      const bool clear = std::none_of(ctx.floating_items.begin(), ctx.floating_items.end(),
                                      [&](const Rect& item) { return overlaps(place, item); });
      if (clear) return Rect{x, y, size.x, size.y};
    }
  }
  return std::nullopt;
}

}  // namespace

NoticeInput notice(Context& ctx, const char* id, std::string_view text, float opacity,
                   const char* hover_text) {
  const float s = ctx.scale;
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  const ImGuiStyle& style = ImGui::GetStyle();
  // Wrapped at a width of its own, never at the window's, which follows the text.
  const float widest = std::max(display.x * notice_widest_share - 2 * style.WindowPadding.x, 1.0f);
  const float width = std::min(text_width(text) + 1, widest);
  const int lines = wrapped_line_count(text, width);
  const ImVec2 size(width + 2 * style.WindowPadding.x,
                    static_cast<float>(lines) * ImGui::GetFontSize() + 2 * style.WindowPadding.y);
  NoticeInput input;
  const auto place = notice_place(ctx, size, notice_margin * s);
  if (!place) return input;  // it waits until a corner is clear
  input.shown = true;
  ImGui::SetNextWindowPos(ImVec2(place->x, place->y), ImGuiCond_Always);
  ImGui::SetNextWindowSize(size, ImGuiCond_Always);
  ImGui::PushStyleVar(ImGuiStyleVar_Alpha, std::clamp(opacity, 0.0f, 1.0f));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, notice_rounding * s);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, ImGui::GetStyleColorVec4(ImGuiCol_PopupBg));
  constexpr ImGuiWindowFlags flags =
      ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
      ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings |
      ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav | ImGuiWindowFlags_NoScrollbar |
      ImGuiWindowFlags_NoScrollWithMouse;
  ImGui::Begin(id, nullptr, flags);
  // Above the floating windows too, whichever of them has the focus.
  ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
  const std::string previous_window = std::exchange(ctx.current_window, id);
  if (ctx.record) {
    const ImVec2 pos = ImGui::GetWindowPos();
    const ImVec2 drawn = ImGui::GetWindowSize();
    ctx.record->widgets.push_back(
        {WidgetKind::window, id, id, Rect{pos.x, pos.y, drawn.x, drawn.y}, false, {}});
  }
  wrapped_label(ctx, text, width, lines);
  input.hovered = ImGui::IsWindowHovered();
  input.clicked = input.hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Left);
  if (input.hovered && hover_text) ImGui::SetTooltip("%s", hover_text);
  ImGui::End();
  ImGui::PopStyleColor();
  ImGui::PopStyleVar(3);
  ctx.current_window = previous_window;
  return input;
}

}  // namespace vesper::ui
