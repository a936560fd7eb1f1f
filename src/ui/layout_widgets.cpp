// The layout layer's widgets: labels and headings drawn in their own direction, buttons, rows
// that can be selected and lists of them, check boxes, separators and text fields, each recorded
// for the tests that read the frame back.

#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cfloat>
#include <optional>

#include "src/ui/bidi.hpp"
#include "src/ui/digits.hpp"
#include "src/ui/fonts.hpp"
#include "src/ui/layout.hpp"
#include "src/ui/shaped_text.hpp"
#include "src/ui/utf8.hpp"

namespace vesper::ui {
namespace {

constexpr float separator_spacing = 6;

// Label text as it is drawn under Dear ImGui's built-in font: a text with right-to-left characters
// is one isolated run of its own direction, reordered and shaped for display. Shaped text is
// reordered as it is laid out. The common case copies nothing.
class Shown {
 public:
  explicit Shown(std::string_view text) {
    if (needs_reordering(text) && !detail::current_shaping()) {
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

// In tests, counts the glyphs of shaped text drawn as a box: characters no face draws.
void note_boxes(Context& ctx, int boxes) {
  if (ctx.record) ctx.record->replacement_glyphs += boxes;
}

// What the drawing of a text does with each line in view. Shaped text is laid out with its first
// `fixed_length` bytes left to right and the rest in the text's own direction. Under Dear ImGui's
// built-in font the fonts are asked for what it draws, and a wrapped text with right-to-left
// characters shows each line reordered by itself (as the bidirectional algorithm wants), its first
// `fixed_length` bytes left to right and the rest as an isolated run of the text's own direction.
// Reordered lines are kept for the next frames.
class LineDisplay {
 public:
  LineDisplay(Context& ctx, std::string_view text, std::size_t fixed_length, bool reorder)
      : LineDisplay(ctx, std::min(fixed_length, text.size()),
                    text.substr(std::min(fixed_length, text.size())), reorder) {}
  // A text in two parts: `fixed_length` bytes, then `run`.
  LineDisplay(Context& ctx, std::size_t fixed_length, std::string_view run, bool reorder)
      : ctx_(ctx), run_(run), fixed_length_(fixed_length) {
    if (detail::current_shaping()) {
      hooks_.order = ReadingOrder::after_head(fixed_length);
      hooks_.boxed = [this](int boxes) { note_boxes(ctx_, boxes); };
      return;
    }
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

int digits_only(ImGuiInputTextCallbackData* data) {
  return is_ascii_digit(data->EventChar) ? 0 : 1;
}

}  // namespace

void record_last_item(Context& ctx, WidgetKind kind, std::string_view label, bool selected,
                      std::string_view text) {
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
    update_layout(layout, joined(), width, {}, ReadingOrder::after_head(fixed.size()));
  }
  const LineDisplay display(ctx, fixed.size(), text, true);
  text_item(fixed, text, layout, display.hooks());
  // Only tests read the record, which holds the whole line.
  if (ctx.record) record_last_item(ctx, WidgetKind::label, joined());
}

int wrapped_line_count(std::string_view text, float width, std::size_t fixed_length) {
  return std::max(
      1, measure_text(text, std::max(width, 1.0f), ReadingOrder::after_head(fixed_length)).lines);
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

}  // namespace vesper::ui
