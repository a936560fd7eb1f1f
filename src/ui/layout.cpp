// The frame's layout: the panels along the window's edges, floating windows, scroll areas and
// rows laid out from the right. The widgets placed in them are in layout_widgets.cpp.

#include "src/ui/layout.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>

#include "src/ui/fonts.hpp"

namespace vesper::ui {
namespace {

constexpr float panel_start_width = 200;  // points
constexpr float panel_min_width = 96;
constexpr float panel_edge_grip = 4;
struct WindowSizes {
  float min_width, min_height, default_width, default_height;  // points
};
// The first size shown is the larger of default and minimum on each axis, so a dialog opens at 500
// x 420 points (its 340 default width loses to the 500 minimum) and a question at 360 x 120.
constexpr WindowSizes dialog_sizes{500, 200, 340, 420};
constexpr WindowSizes question_sizes{300, 100, 360, 120};
constexpr float window_cascade = 24;

constexpr ImGuiWindowFlags panel_flags =
    ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
    ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings |
    ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoFocusOnAppearing;

// Call between Begin and End, since position and size are read from ImGui's current window. The
// name is kept even without a record, because end_side_panel uses it as the key of the panel's
// width.
void record_window(Context& ctx, const char* id) {
  ctx.current_window = id;
  if (!ctx.record) return;
  const ImVec2 pos = ImGui::GetWindowPos();
  const ImVec2 size = ImGui::GetWindowSize();
  ctx.record->widgets.push_back(
      {WidgetKind::window, id, id, Rect{pos.x, pos.y, size.x, size.y}, false, {}});
}

// Position and size are set without a condition, so they are forced in every frame. ImGui takes
// rounding and border size at Begin, so both are popped right after it and do not reach windows
// opened inside the panel. The caller must still call End.
void begin_panel_window(Context& ctx, const char* id, ImVec2 pos, ImVec2 size,
                        ImGuiWindowFlags flags) {
  ImGui::SetNextWindowPos(pos);
  ImGui::SetNextWindowSize(size);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
  ImGui::Begin(id, nullptr, flags);
  ImGui::PopStyleVar(2);
  record_window(ctx, id);
}

// A line along one edge of the current window, outside its inner clipping.
void edge_line(ImVec2 from, ImVec2 to) {
  ImDrawList* draw = ImGui::GetWindowDrawList();
  const ImVec2 pos = ImGui::GetWindowPos();
  const ImVec2 size = ImGui::GetWindowSize();
  // With false the rectangle replaces the current clip instead of being intersected with it;
  // otherwise a line on the window's outermost pixels could be cut off.
  draw->PushClipRect(pos, ImVec2(pos.x + size.x, pos.y + size.y), false);
  draw->AddLine(from, to, ImGui::GetColorU32(ImGuiCol_Separator));
  draw->PopClipRect();
}

}  // namespace

void begin_layout(Context& ctx) {
  // What the fonts kept for the last frames' text, and nobody holds now.
  if (FontSet* fonts = FontSet::of(*ImGui::GetIO().Fonts)) fonts->trim_kept();
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  ctx.free_area = FreeArea{0, 0, display.x, display.y};
  ctx.current_window.clear();
  ctx.floating_windows = 0;
  // Long labels not drawn in the last frame are out of view: their layouts go.
  std::erase_if(ctx.kept_layouts, [](const auto& entry) { return !entry.second.visited; });
  // Cleared only after the erase has read the flags: a layout whose flag is still false at the
  // next begin_layout is dropped there.
  for (auto& entry : ctx.kept_layouts)
    entry.second.visited = false;
  if (ctx.record) {
    ctx.record->widgets.clear();
    ctx.record->replacement_glyphs = 0;
  }
}

// ---------------------------------------------------------------------------------------------
// Panels

void begin_top_panel(Context& ctx, const char* id) {
  const ImGuiStyle& style = ImGui::GetStyle();
  const float height = ImGui::GetTextLineHeight() + 2 * style.WindowPadding.y;
  const FreeArea area = ctx.free_area;
  begin_panel_window(
      ctx, id, ImVec2(area.x, area.y), ImVec2(area.width, height),
      panel_flags | ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
  ctx.free_area.y += height;
  // Clamped so that a display shorter than the bar leaves an empty area, not a negative height,
  // for the panels that follow.
  ctx.free_area.height = std::max(0.0f, ctx.free_area.height - height);
  // The menu row's compact buttons.
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(2 * ctx.scale, 0));
  // Unlike the window's own style, these two variables and the colour must last while the caller
  // adds buttons; end_top_panel pops exactly this many.
  ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0);
  ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0, 0, 0, 0));
}

void end_top_panel(Context& ctx) {
  ImGui::PopStyleColor();
  ImGui::PopStyleVar(2);
  const ImVec2 pos = ImGui::GetWindowPos();
  const ImVec2 size = ImGui::GetWindowSize();
  edge_line(ImVec2(pos.x, pos.y + size.y - 1), ImVec2(pos.x + size.x, pos.y + size.y - 1));
  ImGui::End();
  ctx.current_window.clear();
}

void begin_side_panel(Context& ctx, const char* id) {
  // An existing entry is left alone, so a dragged width survives from frame to frame. Widths are
  // stored in points: 200 at scale 1.5 gives a panel 300 pixels wide.
  auto [entry, added] = ctx.panel_widths.try_emplace(id, panel_start_width);
  (void)added;
  const float width = std::max(entry->second, panel_min_width) * ctx.scale;
  const FreeArea area = ctx.free_area;
  begin_panel_window(ctx, id, ImVec2(area.x, area.y), ImVec2(width, area.height), panel_flags);
  ctx.free_area.x += width;
  ctx.free_area.width = std::max(0.0f, ctx.free_area.width - width);
}

void end_side_panel(Context& ctx) {
  // A reference, not a copy: current_window may be cleared only after the last use of id.
  const std::string& id = ctx.current_window;
  const ImVec2 pos = ImGui::GetWindowPos();
  const ImVec2 size = ImGui::GetWindowSize();
  const float right = pos.x + size.x;
  const ImVec2 grip_min(right - panel_edge_grip * ctx.scale, pos.y);
  const ImVec2 grip_max(right, pos.y + size.y);

  // The grip is the panel's innermost 4 points, 6 pixels at scale 1.5. The final false tests it
  // unclipped, so it also counts where it lies in the window's padding.
  const bool over_grip = ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem) &&
                         ImGui::IsMouseHoveringRect(grip_min, grip_max, false);
  if (over_grip && ImGui::IsMouseClicked(ImGuiMouseButton_Left)) ctx.resizing_panel = id;
  // The drag is remembered in the context, so it goes on when the pointer outruns the narrow grip,
  // until the button is released.
  const bool resizing = ctx.resizing_panel == id;
  if (resizing) {
    if (ImGui::IsMouseDown(ImGuiMouseButton_Left)) {
      // Pixels are turned back into points: 300 pixels at scale 1.5 with the mouse moved 15 to the
      // right gives 210. The panel takes this width at its next begin_side_panel.
      const float points = size.x / ctx.scale + ImGui::GetIO().MouseDelta.x / ctx.scale;
      ctx.panel_widths[id] = std::max(points, panel_min_width);
    } else {
      ctx.resizing_panel.clear();
    }
  }
  if (over_grip || resizing) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
  edge_line(ImVec2(right - 1, pos.y), ImVec2(right - 1, pos.y + size.y));
  ImGui::End();
  ctx.current_window.clear();
}

void begin_central_panel(Context& ctx, const char* id) {
  const FreeArea area = ctx.free_area;
  begin_panel_window(
      ctx, id, ImVec2(area.x, area.y), ImVec2(area.width, area.height),
      panel_flags | ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
  // Nothing is left after this, so side panels must be begun earlier in the frame.
  ctx.free_area.width = 0;
  ctx.free_area.height = 0;
}

void end_central_panel(Context& ctx) {
  ImGui::End();
  ctx.current_window.clear();
}

FloatingWindow::FloatingWindow(Context& ctx, const char* title, bool& open, WindowSize size)
    : ctx_(ctx) {
  if (!open) return;
  const WindowSizes& sizes = size == WindowSize::dialog ? dialog_sizes : question_sizes;
  const float s = ctx.scale;
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  // Windows first shown together cascade, so one never hides another exactly.
  const float cascade = static_cast<float>(ctx.floating_windows++) * window_cascade * s;
  ImGui::SetNextWindowPos(ImVec2(display.x / 2 + cascade, display.y / 2 + cascade),
                          ImGuiCond_FirstUseEver, ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowSize(ImVec2(std::max(sizes.default_width, sizes.min_width) * s,
                                  std::max(sizes.default_height, sizes.min_height) * s),
                           ImGuiCond_FirstUseEver);
  ImGui::SetNextWindowSizeConstraints(ImVec2(sizes.min_width * s, sizes.min_height * s),
                                      ImVec2(FLT_MAX, FLT_MAX));
  visible_ = ImGui::Begin(title, &open);
  begun_ = true;
  // Escape goes no further than the window it closes: a field of it would undo its edit, and a
  // closed window's texts stay as they were typed.
  if (ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows) &&
      ImGui::IsKeyPressed(ImGuiKey_Escape, false)) {
    // visible_ is untouched, so the content is still drawn in this frame; the next construction
    // with open false returns early.
    open = false;
    ImGui::SetKeyOwner(ImGuiKey_Escape, ImGuiKeyOwner_Any, ImGuiInputFlags_LockThisFrame);
  }
  record_window(ctx, title);
}

FloatingWindow::~FloatingWindow() {
  // Tests begun_, not visible_: a collapsed window makes Begin return false yet still needs its
  // End.
  if (!begun_) return;
  ImGui::End();
  ctx_.current_window.clear();
}

void begin_scroll_area(Context&, const char* id, float height) {
  ImGui::BeginChild(id, ImVec2(0, height), false, ImGuiWindowFlags_None);
}

void end_scroll_area(Context&) {
  ImGui::EndChild();
}

// ---------------------------------------------------------------------------------------------
// Right-to-left rows

RightToLeft::RightToLeft(Context& ctx) : ctx_(ctx) {
  ImGui::SameLine();
  const ImVec2 cursor = ImGui::GetCursorScreenPos();
  top_ = cursor.y;
  resume_x_ = cursor.x;
  // ImGui gives the content region's edge relative to the window, so the window's position is
  // added to get screen pixels.
  right_ = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
}

RightToLeft::~RightToLeft() {
  // With nothing placed, the constructor's SameLine would otherwise pull the next widget onto this
  // row.
  if (!placed_) ImGui::NewLine();
}

// With right_ at 400 and spacing 8, an item 60 wide starts at 340 and leaves right_ at 332; the
// next, 50 wide, starts at 282 and leaves 274.
void RightToLeft::place(float width) {
  if (placed_) ImGui::SameLine();
  right_ -= width;
  ImGui::SetCursorScreenPos(ImVec2(right_, top_));
  right_ -= ImGui::GetStyle().ItemSpacing.x;
  placed_ = true;
}

void RightToLeft::begin_group(float width) {
  place(width);
}

bool RightToLeft::label_in_gap(std::string_view text) {
  // right_ already excludes the spacing before the row's items. With resume_x_ at 120 and right_
  // at 274, a text 150 wide fits and one 160 wide does not.
  if (resume_x_ + text_width(text) > right_) return false;
  if (placed_) ImGui::SameLine();
  ImGui::SetCursorScreenPos(ImVec2(resume_x_, top_));
  ui::label(ctx_, text);
  placed_ = true;
  return true;
}

bool RightToLeft::button(std::string_view label, const char* hover_text) {
  place(button_width(label));
  return ui::button(ctx_, label, hover_text);
}

bool RightToLeft::selectable(std::string_view label, bool selected) {
  // One width serves both placing and drawing, so the selectable ends exactly where its room does.
  const float width = selectable_width(label);
  place(width);
  return ui::selectable(ctx_, label, selected, width);
}

}  // namespace vesper::ui
