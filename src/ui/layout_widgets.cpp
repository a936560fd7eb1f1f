// The layout layer's widgets: labels and headings drawn in their own direction, buttons, rows
// that can be selected and lists of them, check boxes, separators and text fields, each recorded
// for the tests that read the frame back.

#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cfloat>
#include <optional>

#include "src/ui/bidi.hpp"
#include "src/ui/digits.hpp"
#include "src/ui/fonts.hpp"
#include "src/ui/format_characters.hpp"
#include "src/ui/layout.hpp"
#include "src/ui/line_display.hpp"
#include "src/ui/shaped_text.hpp"
#include "src/ui/utf8.hpp"

namespace vesper::ui {
namespace {

constexpr float separator_spacing = 6;

using detail::LineDisplay;
using detail::note_drawn;
using detail::Shown;

Rect last_item_rect() {
  const ImVec2 min = ImGui::GetItemRectMin();
  const ImVec2 max = ImGui::GetItemRectMax();
  return Rect{min.x, min.y, max.x - min.x, max.y - min.y};
}

int digits_only(ImGuiInputTextCallbackData* data) {
  return is_ascii_digit(data->EventChar) ? 0 : 1;
}

}  // namespace

void record_last_item(Context& ctx, WidgetKind kind, std::string_view label, bool selected,
                      std::string_view text, std::vector<DrawnRow> drawn) {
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
                                 selected, std::string(text), std::move(drawn)});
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
  LineDisplay display(ctx, shown.view(), 0, false);
  draw_text(*ImGui::GetWindowDrawList(),
            ImVec2(min.x + style.FramePadding.x, min.y + style.FramePadding.y),
            ImGui::GetColorU32(ImGuiCol_Text), shown.view(), 0, display.hooks());
  ImGui::PopID();
  if (hover_text && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", hover_text);
  record_last_item(ctx, WidgetKind::button, label, false, hover_text ? hover_text : "",
                   display.take_rows());
  return clicked;
}

// Bytes of a label looked at for what a name shows as marks; draw_name lays out no more.
constexpr std::size_t name_bytes_looked_at = 1024;

// A label that holds format characters (a room or server id does, where its server let it), or
// that is too long to lay out whole in every frame, is drawn as a name: its marks shown, its
// first kilobyte laid out.
bool shows_as_name(std::string_view label) {
  return label.size() > name_bytes_looked_at ||
         has_format_marks(label.substr(0, std::min(label.size(), name_bytes_looked_at)));
}

bool name_selectable(Context& ctx, std::string_view label, bool selected, float width,
                     bool greyed) {
  // Told apart by what is laid out of it and its length: hashing a long name in every frame would
  // cost what laying it out whole did.
  const std::string_view start = label.substr(0, std::min(label.size(), name_bytes_looked_at));
  ImGui::PushID(start.data(), start.data() + start.size());
  ImGui::PushID(static_cast<int>(label.size()));
  const float whole = name_width(label);
  const float room = width > 0 ? width : ImGui::GetContentRegionAvail().x;
  const bool cut = whole > room;
  const Point text_at = cursor_position();
  const bool clicked = ImGui::Selectable("##selectable", selected, ImGuiSelectableFlags_None,
                                         ImVec2(width, ImGui::GetTextLineHeight()));
  std::vector<DrawnRow> rows;
  ImGui::PopID();
  if (ImGui::IsItemVisible()) {
    const ImVec4 colour = ImGui::GetStyleColorVec4(greyed ? ImGuiCol_TextDisabled : ImGuiCol_Text);
    draw_name(ctx, text_at, label, {colour.x, colour.y, colour.z, colour.w}, room,
              ctx.record ? &rows : nullptr);
  }
  ImGui::PopID();
  if (cut && ImGui::IsItemHovered()) {
    ImGui::BeginTooltip();
    const Point at = cursor_position();
    hand_drawn_item(whole, ImGui::GetTextLineHeight());
    draw_name(ctx, at, label, text_colour());
    ImGui::EndTooltip();
  }
  record_last_item(ctx, WidgetKind::selectable, label, selected, cut ? label : std::string_view(),
                   std::move(rows));
  return clicked;
}

// A label too wide for its row is cut to what fits, and shown whole under the pointer.
bool selectable(Context& ctx, std::string_view label, bool selected, float width, bool greyed) {
  if (shows_as_name(label)) return name_selectable(ctx, label, selected, width, greyed);
  const Shown shown(label);
  ImGui::PushID(label.data(), label.data() + label.size());
  const ImVec2 text = shown.size();
  const float room = width > 0 ? width : ImGui::GetContentRegionAvail().x;
  const bool cut = text.x > room;
  // The highlight reaches into the spacing around the row; the text starts where the row does.
  const ImVec2 text_at = ImGui::GetCursorScreenPos();
  const bool clicked =
      ImGui::Selectable("##selectable", selected, ImGuiSelectableFlags_None, ImVec2(width, text.y));
  std::vector<DrawnRow> rows;
  if (ImGui::IsItemVisible()) {
    const std::string cut_label = cut ? cut_to_width(label, room) : std::string();
    const Shown cut_shown(cut_label);
    const std::string_view drawn = cut ? cut_shown.view() : shown.view();
    LineDisplay display(ctx, drawn, 0, false);
    draw_text(*ImGui::GetWindowDrawList(), text_at,
              ImGui::GetColorU32(greyed ? ImGuiCol_TextDisabled : ImGuiCol_Text), drawn, 0,
              display.hooks());
    rows = display.take_rows();
  }
  ImGui::PopID();
  if (cut && ImGui::IsItemHovered()) {
    ImGui::BeginTooltip();
    const LineDisplay display(ctx, shown.view(), 0, false);
    text_item(shown.view(), 0, display.hooks());
    ImGui::EndTooltip();
  }
  record_last_item(ctx, WidgetKind::selectable, label, selected, cut ? label : std::string_view(),
                   std::move(rows));
  return clicked;
}

bool selection_list(Context& ctx, std::size_t count,
                    const std::function<std::string_view(std::size_t)>& label_of,
                    std::string& selection,
                    const std::function<std::uint32_t(std::size_t)>& count_of,
                    const std::function<void(std::size_t)>& after_row,
                    const std::function<bool(std::size_t)>& flagged) {
  std::optional<std::size_t> clicked;
  ImGuiListClipper clipper;
  clipper.Begin(static_cast<int>(count), ImGui::GetTextLineHeightWithSpacing());
  while (clipper.Step()) {
    for (int row = clipper.DisplayStart; row < clipper.DisplayEnd; ++row) {
      const auto index = static_cast<std::size_t>(row);
      const std::string_view text = label_of(index);
      ImGui::PushID(row);  // equal labels are different rows
      if (selectable(ctx, text, text == selection)) clicked = index;
      if (count_of) count_mark(ctx, text, count_of(index), flagged && flagged(index));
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
  LineDisplay display(ctx, shown.view(), 0, false);
  text_item(shown.view(), 0, display.hooks());
  record_last_item(ctx, WidgetKind::label, text, false, {}, display.take_rows());
}

void field_label(Context& ctx, std::string_view text) {
  ImGui::AlignTextToFramePadding();
  label(ctx, text);
}

// Wrapped texts are wrapped in their logical order; each line in view is then reordered by itself.
void wrapped_label(Context& ctx, std::string_view text) {
  LineDisplay display(ctx, text, 0, true);
  text_item(text, wrap_width_to_region_end(), display.hooks());
  record_last_item(ctx, WidgetKind::label, text, false, {}, display.take_rows());
}

void wrapped_label(Context& ctx, std::string_view text, float width, int lines,
                   std::size_t fixed_length) {
  width = std::max(width, 1.0f);
  LineDisplay display(ctx, text, fixed_length, true);
  text_item(text, width, TextExtent{lines, width, static_cast<float>(lines) * ImGui::GetFontSize()},
            display.hooks());
  record_last_item(ctx, WidgetKind::label, text, false, {}, display.take_rows());
}

void wrapped_label(Context& ctx, std::string_view text, const TextLayout& layout) {
  LineDisplay display(ctx, text, 0, true);
  text_item(text, layout, display.hooks());
  record_last_item(ctx, WidgetKind::label, text, false, {}, display.take_rows());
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
    update_layout(layout, joined(), width, {}, ReadingOrder::after_head(fixed.size()));
  }
  LineDisplay display(ctx, fixed.size(), text, true);
  text_item(fixed, text, layout, display.hooks());
  // Only tests read the record, which holds the whole line.
  if (ctx.record)
    record_last_item(ctx, WidgetKind::label, joined(), false, {}, display.take_rows());
}

int wrapped_line_count(std::string_view text, float width, std::size_t fixed_length) {
  return std::max(
      1, measure_text(text, std::max(width, 1.0f), ReadingOrder::after_head(fixed_length)).lines);
}

void heading(Context& ctx, std::string_view text) {
  const Shown shown(text);
  if (ctx.heading_font) ImGui::PushFont(ctx.heading_font);
  LineDisplay display(ctx, shown.view(), 0, false);
  text_item(shown.view(), 0, display.hooks());
  if (ctx.heading_font) ImGui::PopFont();
  record_last_item(ctx, WidgetKind::heading, text, false, {}, display.take_rows());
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

}  // namespace vesper::ui
