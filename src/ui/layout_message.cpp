// A message's line drawn by parts: the bands behind it, the head a piece at a time in its colours,
// the text beside the head, and the sign of an override.

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "src/ui/colours.hpp"
#include "src/ui/format_characters.hpp"
#include "src/ui/layout.hpp"
#include "src/ui/message_label.hpp"

namespace vesper::ui {
namespace {

constexpr std::string_view head_dash = " - ";
constexpr std::string_view head_colon = ": ";
// A sign of the text face itself: one that a fallback face draws (such as U+26A0) is not shown
// until the window draws for another reason.
constexpr std::string_view override_sign = "!";
// An override further into a text than this is not looked for: a text's start is what a line
// shows, and a long text is not read whole in every frame.
constexpr std::size_t override_scan_bytes = 64 * 1024;

// Room on the left of every line for the bar of a line that names the user, so that the bar never
// covers a head and every head starts at the same place.
float gutter() {
  return std::round(ImGui::GetFontSize() * 0.3f);
}
float bar_width() {
  return std::max(2.0f, std::round(ImGui::GetFontSize() * 0.15f));
}

// An author's name takes at most this share of the line (it then ends in "…"), so that a long name
// leaves the text its room.
float author_room(float width) {
  return std::max(width * 0.4f, 6 * text_width("m"));
}

struct HeadLayout {
  float author_width = 0;
  float width = 0;
};

HeadLayout lay_out_head(const HeadParts& parts, std::string_view head, float width) {
  if (parts.author.empty()) return {0, gutter() + text_width(head)};
  const float author = std::min(name_width(parts.author), author_room(width));
  return {author, gutter() + text_width(parts.time) + text_width(head_dash) + author +
                      text_width(head_colon)};
}

bool shows_override_sign(std::string_view text) {
  return has_override(text.substr(0, std::min(text.size(), override_scan_bytes)));
}

// The width the text wraps at beside a head of `head_width`.
float text_wrap_width(float head_width, float width, std::string_view text) {
  float room = width - head_width;
  if (shows_override_sign(text)) room -= text_width(override_sign) + item_spacing();
  return std::max(room, 4 * text_width("m"));
}

std::string joined_rows(const std::vector<DrawnRow>& rows) {
  std::string out;
  for (const DrawnRow& row : rows)
    out += row.text;
  return out;
}

// The bands behind a line `height` high at `at`, and the bar of a line that names the user.
// The band of a line asked for takes the place of its own band as it fades, so that the two never
// stack into a background no text colour was chosen for.
void draw_bands(Context& ctx, Point at, float width, float height, const MessageLook& look,
                bool dark) {
  const Rect whole{at.x, at.y, width, height};
  const float marked = std::clamp(look.marked, 0.0f, 1.0f);
  if (ctx.record && marked > 0) {
    ctx.record->widgets.push_back(
        {WidgetKind::mark, "marked", ctx.current_window, whole, false, {}});
  }
  const auto faded = [&](Colour band) {
    band.a *= 1 - marked;
    return band;
  };
  if (look.own) fill_rect(whole, faded(own_band(dark)));
  if (look.names_user) fill_rect(whole, faded(mention_band(dark)));
  if (marked > 0) {
    Colour band = marked_band(dark);
    band.a *= marked;
    fill_rect(whole, band);
  }
  if (look.names_user) fill_rect({at.x, at.y, bar_width(), height}, mention_bar(dark));
}

// Draws the head at `at` and returns its row as drawn (for the record only).
std::string draw_head(Context& ctx, Point at, const HeadParts& parts, std::string_view head,
                      const HeadLayout& laid, const MessageLook& look, bool dark) {
  const Colour quiet = quiet_text(dark);
  std::vector<DrawnRow> rows;
  std::vector<DrawnRow>* out = ctx.record ? &rows : nullptr;
  Point x{at.x + gutter(), at.y};
  if (parts.author.empty()) {
    draw_text_at(ctx, x, head, quiet, 0, out);
    return joined_rows(rows);
  }
  draw_text_at(ctx, x, parts.time, quiet, 0, out);
  x.x += text_width(parts.time);
  draw_text_at(ctx, x, head_dash, quiet, 0, out);
  x.x += text_width(head_dash);
  const Colour author = look.own ? accent_text(dark) : author_colour(look.author_id, dark);
  draw_name(ctx, x, parts.author, author, laid.author_width, out);
  x.x += laid.author_width;
  draw_text_at(ctx, x, head_colon, quiet, 0, out);
  return joined_rows(rows);
}

// What the line's record holds as drawn: the head and the text's first row as one row, when the
// first row is in view, then the text's other rows.
std::vector<DrawnRow> line_rows(Point at, std::string head_row, std::vector<DrawnRow> text_rows,
                                bool first_in_view) {
  if (!first_in_view) return text_rows;
  std::vector<DrawnRow> rows;
  rows.reserve(text_rows.size() + 1);
  rows.push_back({at.x, std::move(head_row)});
  for (std::size_t i = 0; i < text_rows.size(); ++i) {
    if (i == 0) {
      rows.front().text += text_rows[i].text;
    } else {
      rows.push_back(std::move(text_rows[i]));
    }
  }
  return rows;
}

void draw_override_sign(Context& ctx, Point at, float width, std::string_view text, bool dark) {
  if (!shows_override_sign(text)) return;
  const std::string_view scanned = text.substr(0, std::min(text.size(), override_scan_bytes));
  sign_at(ctx, {at.x + width - text_width(override_sign), at.y}, override_sign, warning_sign(dark),
          "Override", describe_overrides(overrides_in(scanned)));
}

bool first_row_in_view(Point at) {
  return at.y + text_line_height() >= ImGui::GetWindowDrawList()->GetClipRectMin().y;
}

}  // namespace

HeadParts split_head(std::string_view head) {
  const std::size_t dash = head.find(head_dash);
  if (dash == std::string_view::npos) {
    return {head.substr(0, head.find_last_not_of(' ') + 1), {}};
  }
  std::string_view author = head.substr(dash + head_dash.size());
  if (author.ends_with(head_colon)) author.remove_suffix(head_colon.size());
  return {head.substr(0, dash), author};
}

int message_row_count(std::string_view head, std::string_view text, float width) {
  const HeadLayout laid = lay_out_head(split_head(head), head, width);
  return std::max(1, measure_text(text, text_wrap_width(laid.width, width, text)).lines);
}

void message_label(Context& ctx, std::string_view line, std::size_t text_starts, float width,
                   int rows, const MessageLook& look) {
  const std::string_view head = line.substr(0, text_starts);
  const std::string_view text = line.substr(text_starts);
  const Point at = cursor_position();
  const float height = static_cast<float>(std::max(rows, 1)) * text_line_height();
  hand_drawn_item(width, height);
  const bool dark = dark_theme();
  draw_bands(ctx, at, width, height, look, dark);
  const HeadParts parts = split_head(head);
  const HeadLayout laid = lay_out_head(parts, head, width);
  std::string head_row = draw_head(ctx, at, parts, head, laid, look, dark);
  std::vector<DrawnRow> text_rows;
  draw_text_at(ctx, {at.x + laid.width, at.y}, text, text_colour(),
               text_wrap_width(laid.width, width, text), ctx.record ? &text_rows : nullptr);
  draw_override_sign(ctx, at, width, text, dark);
  if (!ctx.record) return;
  record_last_item(ctx, WidgetKind::label, line, false, {},
                   line_rows(at, std::move(head_row), std::move(text_rows), first_row_in_view(at)));
}

void long_message_label(Context& ctx, std::string_view name, std::string_view head,
                        std::string_view text, float width, const MessageLook& look) {
  const HeadParts parts = split_head(head);
  const HeadLayout laid = lay_out_head(parts, head, width);
  const float wrap = text_wrap_width(laid.width, width, text);
  auto kept = ctx.kept_layouts.find(name);
  if (kept == ctx.kept_layouts.end()) kept = ctx.kept_layouts.emplace(name, KeptLayout{}).first;
  kept->second.visited = true;
  kept->second.lasting = true;
  TextLayout& layout = kept->second.layout;
  if (!layout_fits(layout, text.size(), wrap)) {
    layout = {};
    update_layout(layout, text, wrap, {});
  }
  const Point at = cursor_position();
  const float height =
      static_cast<float>(std::max<std::size_t>(layout.lines.size(), 1)) * text_line_height();
  hand_drawn_item(width, height);
  const bool dark = dark_theme();
  draw_bands(ctx, at, width, height, look, dark);
  std::string head_row = draw_head(ctx, at, parts, head, laid, look, dark);
  std::vector<DrawnRow> text_rows;
  draw_text_at(ctx, {at.x + laid.width, at.y}, text, layout, text_colour(),
               ctx.record ? &text_rows : nullptr);
  draw_override_sign(ctx, at, width, text, dark);
  // Only tests read the record, which holds the whole line.
  if (!ctx.record) return;
  std::string whole;
  whole.reserve(head.size() + text.size());
  whole.append(head).append(text);
  record_last_item(ctx, WidgetKind::label, whole, false, {},
                   line_rows(at, std::move(head_row), std::move(text_rows), first_row_in_view(at)));
}

}  // namespace vesper::ui
