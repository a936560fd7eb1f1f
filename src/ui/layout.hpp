#pragma once
// A small layout layer over Dear ImGui 1.86, which has no side panels, central panel,
// right-to-left rows or multi-line hint text. Panels are plain windows placed each frame in the
// area the earlier panels left free: the top panel first, then left side panels from left to
// right, then the central panel with the rest. Sizes are given in points and scaled by the
// context's scale. Every widget is written to the context's record when there is one.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "src/ui/context.hpp"

namespace vesper::ui {

// Starts a frame's layout: the whole display is free. Call after ImGui::NewFrame.
void begin_layout(Context& ctx);

// A bar across the full width of the free area's top, holding one compact row: buttons with 2
// points of horizontal and no vertical padding, no outlines, a background only under the pointer.
void begin_top_panel(Context& ctx, const char* id);
void end_top_panel(Context& ctx);

// A column on the left of the free area, resized by dragging its inner edge: starts 200 points
// wide, at least 96, no maximum; a separator line along the inner edge.
void begin_side_panel(Context& ctx, const char* id);
void end_side_panel(Context& ctx);

// Everything the other panels left.
void begin_central_panel(Context& ctx, const char* id);
void end_central_panel(Context& ctx);

// A floating window titled (and identified by) `title`, shown while `open`; its close button
// clears `open`. Movable, resizable, at least 500 x 200 points, first shown 500 x 420. Draw the
// content only while the object converts to true (shown and not collapsed).
class FloatingWindow {
 public:
  FloatingWindow(Context& ctx, const char* title, bool& open);
  ~FloatingWindow();
  FloatingWindow(const FloatingWindow&) = delete;
  FloatingWindow& operator=(const FloatingWindow&) = delete;
  explicit operator bool() const { return visible_; }

 private:
  Context& ctx_;
  bool begun_ = false;
  bool visible_ = false;
};

// A vertically scrolling area over the rest of the current region; it stays where the user left
// it when content is added below.
void begin_scroll_area(Context& ctx, const char* id, float height = 0);
void end_scroll_area(Context& ctx);

// Widgets. Labels are shown exactly as given (no "##" handling); `id` only tells apart widgets
// with equal labels.
bool button(Context& ctx, std::string_view label, const char* hover_text = nullptr);
// A greyed one stands for something that cannot be used now, yet can still be selected.
bool selectable(Context& ctx, std::string_view label, bool selected, float width = 0,
                bool greyed = false);
void label(Context& ctx, std::string_view text);
// A label on a row of fields, lowered to sit on their text's line.
void field_label(Context& ctx, std::string_view text);
void wrapped_label(Context& ctx, std::string_view text);
// A label wrapped at `width` pixels from where it starts, and the lines it takes.
void wrapped_label(Context& ctx, std::string_view text, float width);
int wrapped_line_count(std::string_view text, float width);
void heading(Context& ctx, std::string_view text);
// A heading on a row of buttons: the row is as high whether the buttons are there or not.
void panel_heading(Context& ctx, std::string_view text);
void separator(Context& ctx);
bool checkbox(Context& ctx, const char* label, bool& value);
void same_line(Context& ctx);

enum class FieldFilter { none, ascii_digits };

// The next widget takes the keyboard in the frame its floating window opens.
void focus_next_when_window_appears();

// A single-line field named `name` in the record; width 0 fills the row. True when its text
// changed in this frame.
bool text_field(Context& ctx, const char* name, std::string& text,
                FieldFilter filter = FieldFilter::none, float width = 0);

// A multi-line field one text row high that grows with its lines (up to `max_height` pixels, then
// scrolls), showing `hint` while empty. Enter inserts a line break.
bool multiline_field(Context& ctx, const char* name, std::string& text, const char* hint,
                     float width, float max_height);

// The height multiline_field will take for this text, in pixels.
float multiline_field_height(const std::string& text, float max_height);

// Rows of selectable labels, drawn only while in view, of which the one whose label equals
// `selection` is highlighted: a click selects the row's label, or clears the selection when the row
// was the selected one. True when the selection changed.
bool selection_list(Context& ctx, std::size_t count,
                    const std::function<std::string_view(std::size_t)>& label_of,
                    std::string& selection);

// Horizontal space between items of a row, in pixels.
float item_spacing();
// Width of the region left on the current row, and of a text, in pixels.
float available_width();
float text_width(std::string_view text);

// Width in pixels a button or selectable with this label takes.
float button_width(std::string_view label);
float selectable_width(std::string_view label);

// Lays out items from the right end of the current row towards its left, aligned to the row's
// top: the first item added sits at the right end.
class RightToLeft {
 public:
  explicit RightToLeft(Context& ctx);
  ~RightToLeft();
  RightToLeft(const RightToLeft&) = delete;
  RightToLeft& operator=(const RightToLeft&) = delete;

  bool button(std::string_view label, const char* hover_text = nullptr);
  bool selectable(std::string_view label, bool selected);
  // Makes room for items `width` wide that the caller then draws left to right.
  void begin_group(float width);

 private:
  void place(float width);

  Context& ctx_;
  float right_;     // screen x where the next item ends
  float top_;       // screen y of the row
  float resume_x_;  // where the cursor was when the row started
  bool placed_ = false;
};

// Records a widget drawn by hand (for example the message list's lines) from ImGui's last item.
void record_last_item(Context& ctx, WidgetKind kind, std::string_view label, bool selected = false,
                      std::string_view text = {});

}  // namespace vesper::ui
