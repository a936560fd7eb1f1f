// The frame's layout: the panels along the window's edges, floating windows, scroll areas and
// rows laid out from the right. The widgets placed in them are in layout_widgets.cpp.

#include "src/ui/layout.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "src/ui/fonts.hpp"

namespace vesper::ui {
namespace {

constexpr float panel_start_width = 200;  // points
constexpr float panel_min_width = 96;
constexpr float panel_edge_grip = 4;
// The side panels together take at most this share of the window's width, so that the message
// view keeps the rest.
constexpr float side_panels_widest_share = 0.6f;
struct WindowSizes {
  float min_width, min_height, default_width, default_height;  // points
};
constexpr WindowSizes dialog_sizes{500, 200, 340, 420};
constexpr WindowSizes question_sizes{300, 100, 360, 120};
// As tall as the window allows (a height of 0 here), so that a long list scrolls little.
constexpr WindowSizes tall_sizes{500, 200, 560, 0};
constexpr float tall_margin = 24;
constexpr float window_cascade = 24;

constexpr ImGuiWindowFlags panel_flags =
    ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
    ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings |
    ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoFocusOnAppearing;

void record_window(Context& ctx, const char* id) {
  ctx.current_window = id;
  if (!ctx.record) return;
  const ImVec2 pos = ImGui::GetWindowPos();
  const ImVec2 size = ImGui::GetWindowSize();
  ctx.record->widgets.push_back(
      {WidgetKind::window, id, id, Rect{pos.x, pos.y, size.x, size.y}, false, {}});
}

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
  ctx.floating_items.clear();
  // Long labels not drawn in the last frame are out of view: their layouts go, but for the few
  // lasting ones seen last.
  constexpr std::size_t most_lasting = 4;
  std::size_t lasting = 0;
  for (auto& [name, kept] : ctx.kept_layouts) {
    kept.frames_unseen = kept.visited ? 0 : kept.frames_unseen + 1;
    kept.visited = false;
    lasting += kept.lasting;
  }
  std::erase_if(ctx.kept_layouts, [](const auto& entry) {
    return !entry.second.lasting && entry.second.frames_unseen > 0;
  });
  while (lasting > most_lasting) {
    const auto oldest = std::max_element(ctx.kept_layouts.begin(), ctx.kept_layouts.end(),
                                         [](const auto& a, const auto& b) {
                                           return a.second.frames_unseen < b.second.frames_unseen;
                                         });
    ctx.kept_layouts.erase(oldest);
    --lasting;
  }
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
  ctx.free_area.height = std::max(0.0f, ctx.free_area.height - height);
  // The menu row's compact buttons.
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(2 * ctx.scale, 0));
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

// ---------------------------------------------------------------------------------------------
// Side panel widths

// The widest the side panels may be together, in points.
float side_panels_room(const Context& ctx) {
  return ImGui::GetIO().DisplaySize.x * side_panels_widest_share / ctx.scale;
}

// How much the side panels are shrunk, together and in proportion, so that they keep to their
// share of the window: 1 while they fit in it as the user left them.
float side_panels_shrink(const Context& ctx) {
  float total = 0;
  for (const auto& [id, width] : ctx.panel_widths)
    total += std::max(width, panel_min_width);
  const float room = side_panels_room(ctx);
  return total > room ? room / total : 1.0f;
}

// A side panel's width as drawn, in points.
float drawn_panel_width(const Context& ctx, float stored) {
  return std::max(std::max(stored, panel_min_width) * side_panels_shrink(ctx), panel_min_width);
}

// Dragged to `wanted` points: as far as the others leave room for. Each panel then keeps the width
// it is drawn at, so that the one dragged follows the pointer and the others stay as they are.
void drag_panel(Context& ctx, const std::string& id, float wanted) {
  float others = 0;
  std::vector<std::pair<std::string, float>> drawn;
  for (const auto& [other, width] : ctx.panel_widths) {
    if (other == id) continue;
    drawn.emplace_back(other, drawn_panel_width(ctx, width));
    others += drawn.back().second;
  }
  for (const auto& [other, width] : drawn)
    ctx.panel_widths[other] = width;
  const float widest = std::max(side_panels_room(ctx) - others, panel_min_width);
  ctx.panel_widths[id] = std::clamp(wanted, panel_min_width, widest);
}

void begin_side_panel(Context& ctx, const char* id) {
  auto [entry, added] = ctx.panel_widths.try_emplace(id, panel_start_width);
  (void)added;
  // In whole pixels, rounded down, so that the panels never take more than their share.
  const float width = std::floor(drawn_panel_width(ctx, entry->second) * ctx.scale);
  const FreeArea area = ctx.free_area;
  begin_panel_window(ctx, id, ImVec2(area.x, area.y), ImVec2(width, area.height), panel_flags);
  ctx.free_area.x += width;
  ctx.free_area.width = std::max(0.0f, ctx.free_area.width - width);
}

void end_side_panel(Context& ctx) {
  const std::string& id = ctx.current_window;
  const ImVec2 pos = ImGui::GetWindowPos();
  const ImVec2 size = ImGui::GetWindowSize();
  const float right = pos.x + size.x;
  const ImVec2 grip_min(right - panel_edge_grip * ctx.scale, pos.y);
  const ImVec2 grip_max(right, pos.y + size.y);

  const bool over_grip = ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem) &&
                         ImGui::IsMouseHoveringRect(grip_min, grip_max, false);
  if (over_grip && ImGui::IsMouseClicked(ImGuiMouseButton_Left)) ctx.resizing_panel = id;
  const bool resizing = ctx.resizing_panel == id;
  if (resizing) {
    if (ImGui::IsMouseDown(ImGuiMouseButton_Left)) {
      drag_panel(ctx, id, size.x / ctx.scale + ImGui::GetIO().MouseDelta.x / ctx.scale);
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
  ctx.free_area.width = 0;
  ctx.free_area.height = 0;
}

void end_central_panel(Context& ctx) {
  ImGui::End();
  ctx.current_window.clear();
}

FloatingWindow::FloatingWindow(Context& ctx, const char* title, bool& open, WindowSize size,
                               EscapeCloses escape)
    : ctx_(ctx) {
  if (!open) return;
  const WindowSizes& sizes = size == WindowSize::dialog     ? dialog_sizes
                             : size == WindowSize::question ? question_sizes
                                                            : tall_sizes;
  const float s = ctx.scale;
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  const float default_height = sizes.default_height > 0
                                   ? sizes.default_height * s
                                   : display.y - ctx.free_area.y - 2 * tall_margin * s;
  // A window always fits inside the main window, whose size may be below a dialog's least: it
  // then takes what there is, and its content scrolls.
  const ImVec2 largest(std::max(display.x, 1.0f), std::max(display.y, 1.0f));
  const ImVec2 least(std::min(sizes.min_width * s, largest.x),
                     std::min(sizes.min_height * s, largest.y));
  // Windows first shown together cascade, so one never hides another exactly.
  const float cascade = static_cast<float>(ctx.floating_windows++) * window_cascade * s;
  ImGui::SetNextWindowPos(ImVec2(display.x / 2 + cascade, display.y / 2 + cascade),
                          ImGuiCond_FirstUseEver, ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowSize(
      ImVec2(std::min(std::max(sizes.default_width, sizes.min_width) * s, largest.x),
             std::min(std::max(default_height, sizes.min_height * s), largest.y)),
      ImGuiCond_FirstUseEver);
  ImGui::SetNextWindowSizeConstraints(least, largest);
  // Moved back inside where the main window has shrunk under it, or it was left partly outside.
  if (const ImGuiWindow* shown = ImGui::FindWindowByName(title)) {
    const ImVec2 size(std::min(shown->SizeFull.x, largest.x),
                      std::min(shown->SizeFull.y, largest.y));
    const ImVec2 inside(std::clamp(shown->Pos.x, 0.0f, largest.x - size.x),
                        std::clamp(shown->Pos.y, 0.0f, largest.y - size.y));
    if (inside.x != shown->Pos.x || inside.y != shown->Pos.y) {
      ImGui::SetNextWindowPos(inside, ImGuiCond_Always);
    }
  }
  visible_ = ImGui::Begin(title, &open);
  begun_ = true;
  // Escape goes no further than the window: a field of it would undo its edit, and a window's
  // texts stay as they were typed, whether Escape closes it or not.
  if (ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows) &&
      ImGui::IsKeyPressed(ImGuiKey_Escape, false)) {
    if (ctx.keyboard_in_windows || escape == EscapeCloses::always) open = false;
    ImGui::SetKeyOwner(ImGuiKey_Escape, ImGuiKeyOwner_Any, ImGuiInputFlags_LockThisFrame);
  }
  record_window(ctx, title);
  ctx.in_floating_window = true;
  const ImVec2 window_pos = ImGui::GetWindowPos();
  ctx.floating_items.push_back(
      Rect{window_pos.x, window_pos.y, ImGui::GetWindowWidth(), ImGui::GetFrameHeight()});
  // The title bar's close button, where Dear ImGui draws it, so that tests can click it too.
  if (ctx.record) {
    const ImGuiStyle& style = ImGui::GetStyle();
    const ImVec2 pos = ImGui::GetWindowPos();
    const float side = ImGui::GetFontSize();
    const float x = pos.x + ImGui::GetWindowWidth() - style.FramePadding.x - side;
    ctx.record->widgets.push_back({WidgetKind::button,
                                   std::string(close_button_label),
                                   title,
                                   Rect{x, pos.y + style.FramePadding.y, side, side},
                                   false,
                                   {}});
  }
}

FloatingWindow::~FloatingWindow() {
  if (!begun_) return;
  ctx_.in_floating_window = false;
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
  right_ = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
}

RightToLeft::~RightToLeft() {
  if (!placed_) ImGui::NewLine();
}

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
  const float width = selectable_width(label);
  place(width);
  return ui::selectable(ctx_, label, selected, width);
}

}  // namespace vesper::ui
