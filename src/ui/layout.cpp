#include "src/ui/layout.hpp"

#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "src/ui/bidi.hpp"
#include "src/ui/digits.hpp"
#include "src/ui/field_keyboard.hpp"
#include "src/ui/utf8.hpp"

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
constexpr float separator_spacing = 6;
constexpr float window_cascade = 24;

constexpr ImGuiWindowFlags panel_flags =
    ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
    ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings |
    ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoFocusOnAppearing;

// Label text as it is drawn: a text with right-to-left characters is one isolated run of its own
// direction, reordered and shaped for display. The common case copies nothing.
class Shown {
 public:
  explicit Shown(std::string_view text) {
    if (needs_reordering(text)) {
      visual_ = visual_line({}, text, first_strong_direction(text));
      text_ = visual_;
    } else {
      text_ = text;
    }
  }
  Shown(const Shown&) = delete;
  Shown& operator=(const Shown&) = delete;
  const char* begin() const { return text_.data(); }
  const char* end() const { return text_.data() + text_.size(); }
  std::string_view view() const { return text_; }
  ImVec2 size() const {
    const TextExtent extent = measure_text(text_);
    return ImVec2(extent.width, extent.height);
  }

 private:
  std::string visual_;
  std::string_view text_;
};

// Asks the current font for the characters of text it is drawing, and in tests counts those it
// draws as a box. A frame that asks for new ones is drawn again with them before it is shown
// while a redraw is allowed, so nothing of it counts then.
void note_drawn(Context& ctx, std::string_view text) {
  const bool heading = ctx.heading_font != nullptr && ImGui::GetFont() == ctx.heading_font;
  GlyphDemand& demand = heading ? ctx.heading_glyphs : ctx.glyphs;
  demand.note(text);
  if (!ctx.record || (ctx.redraw_allowed && demand.has_new())) return;
  const ImFont* font = ImGui::GetFont();
  for (std::size_t at = 0; at < text.size();) {
    const char32_t c = next_character(text, at);
    if (c == '\n' || c == '\r' || c == '\t') continue;
    if (font->FindGlyphNoFallback(static_cast<ImWchar>(c)) == nullptr) {
      ++ctx.record->replacement_glyphs;
    }
  }
}

// What the drawing of a text does with each line in view: asks the fonts for what it draws, and
// for a wrapped text with right-to-left characters shows each line reordered by itself (as the
// bidirectional algorithm wants), its first `fixed_length` bytes left to right and the rest as an
// isolated run of the text's own direction. Reordered lines are kept for the next frames.
class LineDisplay {
 public:
  LineDisplay(Context& ctx, std::string_view text, std::size_t fixed_length, bool reorder)
      : LineDisplay(ctx, std::min(fixed_length, text.size()),
                    text.substr(std::min(fixed_length, text.size())), reorder) {}
  // A text in two parts: `fixed_length` bytes, then `run`.
  LineDisplay(Context& ctx, std::size_t fixed_length, std::string_view run, bool reorder)
      : ctx_(ctx), run_(run), fixed_length_(fixed_length) {
    hooks_.drawn = [this](std::string_view piece) { note_drawn(ctx_, piece); };
    // Only the lines in view are looked at, so a long text costs what is in view.
    if (reorder) {
      hooks_.show = [this](std::string_view logical, std::size_t from) {
        return line(logical, from);
      };
    }
  }
  LineDisplay(const LineDisplay&) = delete;
  LineDisplay& operator=(const LineDisplay&) = delete;
  const LineHooks* hooks() const { return &hooks_; }

 private:
  std::string_view line(std::string_view logical, std::size_t from) {
    const std::size_t to = from + logical.size();
    // A line with no right-to-left character reads as it is, unless it belongs to a right-to-left
    // text (its numbers and punctuation then run from the right).
    if (!needs_reordering(logical) && to <= fixed_length_) return logical;
    if (!direction_) direction_ = first_strong_direction(run_);
    if (*direction_ == Direction::left_to_right && !needs_reordering(logical)) return logical;
    const std::size_t split = std::clamp(fixed_length_, from, to) - from;
    const bool right_to_left = *direction_ == Direction::right_to_left;
    auto& kept = ctx_.reordered;
    auto found = kept.find(logical);
    if (found != kept.end() && found->second.fixed_length == split &&
        found->second.right_to_left == right_to_left) {
      return found->second.visual;
    }
    // Enough for every line in view many times over; a long scroll starts afresh.
    constexpr std::size_t kept_at_most = 4096;
    if (found == kept.end() && kept.size() >= kept_at_most) kept.clear();
    ReorderedLine& entry = kept[std::string(logical)];
    entry = {split, right_to_left,
             visual_line(logical.substr(0, split), logical.substr(split), *direction_)};
    return entry.visual;
  }

  Context& ctx_;
  std::string_view run_;  // what follows the fixed part
  std::size_t fixed_length_;
  std::optional<Direction> direction_;  // the text's, found with its first right-to-left line
  LineHooks hooks_;
};

Rect last_item_rect() {
  const ImVec2 min = ImGui::GetItemRectMin();
  const ImVec2 max = ImGui::GetItemRectMax();
  return Rect{min.x, min.y, max.x - min.x, max.y - min.y};
}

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

int digits_only(ImGuiInputTextCallbackData* data) {
  return is_ascii_digit(data->EventChar) ? 0 : 1;
}

}  // namespace

void begin_layout(Context& ctx) {
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  ctx.free_area = FreeArea{0, 0, display.x, display.y};
  ctx.current_window.clear();
  ctx.floating_windows = 0;
  ctx.floating_items.clear();
  // Long labels not drawn in the last frame are out of view: their layouts go.
  std::erase_if(ctx.kept_layouts, [](const auto& entry) { return !entry.second.visited; });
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
// Widgets

void record_last_item(Context& ctx, WidgetKind kind, std::string_view label, bool selected,
                      std::string_view text) {
  if (ctx.in_floating_window) {
    // Only the part in view, which a scrolled area clips.
    const ImRect clip = ImGui::GetCurrentWindow()->ClipRect;
    const ImRect item(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    const ImVec2 min(std::max(clip.Min.x, item.Min.x), std::max(clip.Min.y, item.Min.y));
    const ImVec2 max(std::min(clip.Max.x, item.Max.x), std::min(clip.Max.y, item.Max.y));
    if (min.x < max.x && min.y < max.y) {
      ctx.floating_items.push_back(Rect{min.x, min.y, max.x - min.x, max.y - min.y});
    }
  }
  if (!ctx.record) return;
  ctx.record->widgets.push_back({kind, std::string(label), ctx.current_window, last_item_rect(),
                                 selected, std::string(text)});
}

float item_spacing() {
  return ImGui::GetStyle().ItemSpacing.x;
}

float row_spacing() {
  return ImGui::GetStyle().ItemSpacing.y;
}

float available_width() {
  return ImGui::GetContentRegionAvail().x;
}

float available_height() {
  return ImGui::GetContentRegionAvail().y;
}

float text_line_height() {
  return ImGui::GetTextLineHeight();
}

float frame_height() {
  return ImGui::GetFrameHeight();
}

Point cursor_position() {
  const ImVec2 at = ImGui::GetCursorScreenPos();
  return {at.x, at.y};
}

void set_cursor_position(Point at) {
  ImGui::SetCursorScreenPos(ImVec2(at.x, at.y));
}

float text_width(std::string_view text) {
  const Shown shown(text);
  return shown.size().x;
}

float button_width(std::string_view label) {
  const Shown shown(label);
  return shown.size().x + 2 * ImGui::GetStyle().FramePadding.x;
}

float selectable_width(std::string_view label) {
  const Shown shown(label);
  return shown.size().x;
}

bool button(Context& ctx, std::string_view label, const char* hover_text) {
  const Shown shown(label);
  // The label is the button's identity within its window; "##" in it has no special meaning.
  ImGui::PushID(label.data(), label.data() + label.size());
  const ImGuiStyle& style = ImGui::GetStyle();
  const ImVec2 text = shown.size();
  const ImVec2 size(text.x + 2 * style.FramePadding.x, text.y + 2 * style.FramePadding.y);
  const bool clicked = ImGui::Button("##button", size);
  const ImVec2 min = ImGui::GetItemRectMin();
  const LineDisplay display(ctx, shown.view(), 0, false);
  draw_text(*ImGui::GetWindowDrawList(),
            ImVec2(min.x + style.FramePadding.x, min.y + style.FramePadding.y),
            ImGui::GetColorU32(ImGuiCol_Text), shown.view(), 0, display.hooks());
  ImGui::PopID();
  if (hover_text && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", hover_text);
  record_last_item(ctx, WidgetKind::button, label, false, hover_text ? hover_text : "");
  return clicked;
}

// A label too wide for its row is cut to what fits, and shown whole under the pointer.
bool selectable(Context& ctx, std::string_view label, bool selected, float width, bool greyed) {
  const Shown shown(label);
  ImGui::PushID(label.data(), label.data() + label.size());
  const ImVec2 text = shown.size();
  const float room = width > 0 ? width : ImGui::GetContentRegionAvail().x;
  const bool cut = text.x > room;
  // The highlight reaches into the spacing around the row; the text starts where the row does.
  const ImVec2 text_at = ImGui::GetCursorScreenPos();
  const bool clicked =
      ImGui::Selectable("##selectable", selected, ImGuiSelectableFlags_None, ImVec2(width, text.y));
  if (ImGui::IsItemVisible()) {
    const std::string cut_label = cut ? cut_to_width(label, room) : std::string();
    const Shown cut_shown(cut_label);
    const std::string_view drawn = cut ? cut_shown.view() : shown.view();
    const LineDisplay display(ctx, drawn, 0, false);
    draw_text(*ImGui::GetWindowDrawList(), text_at,
              ImGui::GetColorU32(greyed ? ImGuiCol_TextDisabled : ImGuiCol_Text), drawn, 0,
              display.hooks());
  }
  ImGui::PopID();
  if (cut && ImGui::IsItemHovered()) {
    ImGui::BeginTooltip();
    const LineDisplay display(ctx, shown.view(), 0, false);
    text_item(shown.view(), 0, display.hooks());
    ImGui::EndTooltip();
  }
  record_last_item(ctx, WidgetKind::selectable, label, selected, cut ? label : std::string_view());
  return clicked;
}

bool selection_list(Context& ctx, std::size_t count,
                    const std::function<std::string_view(std::size_t)>& label_of,
                    std::string& selection,
                    const std::function<std::uint32_t(std::size_t)>& count_of,
                    const std::function<void(std::size_t)>& after_row) {
  std::optional<std::size_t> clicked;
  ImGuiListClipper clipper;
  clipper.Begin(static_cast<int>(count), ImGui::GetTextLineHeightWithSpacing());
  while (clipper.Step()) {
    for (int row = clipper.DisplayStart; row < clipper.DisplayEnd; ++row) {
      const auto index = static_cast<std::size_t>(row);
      const std::string_view text = label_of(index);
      ImGui::PushID(row);  // equal labels are different rows
      if (selectable(ctx, text, text == selection)) clicked = index;
      if (count_of) count_mark(ctx, text, count_of(index));
      if (after_row) after_row(index);
      ImGui::PopID();
    }
  }
  if (!clicked) return false;
  const std::string_view text = label_of(*clicked);
  if (text == selection) {
    selection.clear();
  } else {
    selection = text;
  }
  return true;
}

void label(Context& ctx, std::string_view text) {
  const Shown shown(text);
  const LineDisplay display(ctx, shown.view(), 0, false);
  text_item(shown.view(), 0, display.hooks());
  record_last_item(ctx, WidgetKind::label, text);
}

void field_label(Context& ctx, std::string_view text) {
  ImGui::AlignTextToFramePadding();
  label(ctx, text);
}

// Wrapped texts are wrapped in their logical order; each line in view is then reordered by itself.
void wrapped_label(Context& ctx, std::string_view text) {
  const LineDisplay display(ctx, text, 0, true);
  text_item(text, wrap_width_to_region_end(), display.hooks());
  record_last_item(ctx, WidgetKind::label, text);
}

void wrapped_label(Context& ctx, std::string_view text, float width, int lines,
                   std::size_t fixed_length) {
  width = std::max(width, 1.0f);
  const LineDisplay display(ctx, text, fixed_length, true);
  text_item(text, width, TextExtent{lines, width, static_cast<float>(lines) * ImGui::GetFontSize()},
            display.hooks());
  record_last_item(ctx, WidgetKind::label, text);
}

void wrapped_label(Context& ctx, std::string_view text, const TextLayout& layout) {
  const LineDisplay display(ctx, text, 0, true);
  text_item(text, layout, display.hooks());
  record_last_item(ctx, WidgetKind::label, text);
}

void wrapped_label(Context& ctx, std::string_view name, std::string_view fixed,
                   std::string_view text, float width) {
  width = std::max(width, 1.0f);
  auto kept = ctx.kept_layouts.find(name);
  if (kept == ctx.kept_layouts.end()) kept = ctx.kept_layouts.emplace(name, KeptLayout{}).first;
  kept->second.visited = true;
  TextLayout& layout = kept->second.layout;
  std::string whole;
  const auto joined = [&]() -> const std::string& {
    if (whole.empty()) {
      whole.reserve(fixed.size() + text.size());
      whole.append(fixed).append(text);
    }
    return whole;
  };
  if (!layout_fits(layout, fixed.size() + text.size(), width)) {
    layout = {};
    update_layout(layout, joined(), width, {});
  }
  const LineDisplay display(ctx, fixed.size(), text, true);
  text_item(fixed, text, layout, display.hooks());
  // Only tests read the record, which holds the whole line.
  if (ctx.record) record_last_item(ctx, WidgetKind::label, joined());
}

int wrapped_line_count(std::string_view text, float width) {
  return std::max(1, measure_text(text, std::max(width, 1.0f)).lines);
}

void heading(Context& ctx, std::string_view text) {
  const Shown shown(text);
  if (ctx.heading_font) ImGui::PushFont(ctx.heading_font);
  const LineDisplay display(ctx, shown.view(), 0, false);
  text_item(shown.view(), 0, display.hooks());
  if (ctx.heading_font) ImGui::PopFont();
  record_last_item(ctx, WidgetKind::heading, text);
}

void panel_heading(Context& ctx, std::string_view text) {
  ImGui::AlignTextToFramePadding();
  heading(ctx, text);
}

void separator(Context& ctx) {
  const float half = separator_spacing / 2 * ctx.scale;
  const ImGuiStyle& style = ImGui::GetStyle();
  ImGui::SetCursorPosY(ImGui::GetCursorPosY() - style.ItemSpacing.y + half);
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(style.ItemSpacing.x, half));
  ImGui::Separator();
  ImGui::PopStyleVar();
  record_last_item(ctx, WidgetKind::separator, {});
}

bool checkbox(Context& ctx, const char* label, bool& value) {
  const bool changed = ImGui::Checkbox(label, &value);
  record_last_item(ctx, WidgetKind::checkbox, label, value);
  return changed;
}

void same_line(Context&) {
  ImGui::SameLine();
}

void focus_next_when_window_appears(Context& ctx) {
  if (!ImGui::IsWindowAppearing()) return;
  ImGui::SetKeyboardFocusHere();
  ctx.frame_wanted = true;
}

bool text_field(Context& ctx, const char* name, std::string& text, FieldFilter filter,
                float width) {
  ImGui::PushID(name);
  ImGui::SetNextItemWidth(width > 0 ? width : -FLT_MIN);
  bool changed = false;
  if (filter == FieldFilter::ascii_digits) {
    // Typed and pasted characters are filtered as they arrive, so the field's own buffer never
    // holds anything else.
    changed =
        ImGui::InputText("##field", &text, ImGuiInputTextFlags_CallbackCharFilter, digits_only);
    if (changed) keep_ascii_digits(text);
  } else {
    changed = ImGui::InputText("##field", &text);
  }
  ImGui::PopID();
  note_drawn(ctx, text);
  record_last_item(ctx, WidgetKind::text_field, name, false, text);
  return changed;
}

float multiline_field_height(const std::string& text, float max_height) {
  const auto lines = 1 + std::count(text.begin(), text.end(), '\n');
  const float height =
      static_cast<float>(lines) * ImGui::GetTextLineHeight() + 2 * ImGui::GetStyle().FramePadding.y;
  return std::min(height, std::max(max_height, ImGui::GetFrameHeight()));
}

bool multiline_field(Context& ctx, const char* name, std::string& text, const char* hint,
                     float width, float max_height, const FieldKeys& keys) {
  const float height = multiline_field_height(text, max_height);
  ImGui::PushID(name);
  if (keys.take_keyboard) {
    ImGui::SetKeyboardFocusHere();
    ctx.frame_wanted = true;  // the focus lands in the next frame: no key should wait for it
  }
  bool changed = false;
  {
    detail::FieldKeyboard keyboard(ImGui::GetID("##field"), text, keys.submit);
    changed = ImGui::InputTextMultiline("##field", &text, ImVec2(width, height), keyboard.flags(),
                                        &detail::FieldKeyboard::callback, &keyboard);
  }
  ImGui::PopID();
  note_drawn(ctx, text);
  if (text.empty() && hint) {
    const ImVec2 min = ImGui::GetItemRectMin();
    const ImVec2 padding = ImGui::GetStyle().FramePadding;
    ImGui::GetWindowDrawList()->AddText(ImVec2(min.x + padding.x, min.y + padding.y),
                                        ImGui::GetColorU32(ImGuiCol_TextDisabled), hint);
    note_drawn(ctx, hint);
  }
  record_last_item(ctx, WidgetKind::text_field, name, false, text);
  return changed;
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
