#pragma once
// A small layout layer over Dear ImGui 1.90, which has no side panels, central panel,
// right-to-left rows or multi-line hint text. Panels are plain windows placed each frame in the
// area the earlier panels left free: the top panel first, then left side panels from left to
// right, then the central panel with the rest. Sizes are given in points and scaled by the
// context's scale. Every widget is written to the context's record when there is one.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/ui/colours.hpp"
#include "src/ui/context.hpp"
#include "src/ui/field_keys.hpp"
#include "src/ui/text_lines.hpp"

struct ImDrawList;
struct ImVec2;

namespace vesper::ui {

// Starts a frame's layout: the whole display is free. Call after ImGui::NewFrame.
void begin_layout(Context& ctx);

// A bar across the full width of the free area's top, holding one compact row: buttons with 2
// points of horizontal and no vertical padding, no outlines, a background only under the pointer.
void begin_top_panel(Context& ctx, const char* id);
void end_top_panel(Context& ctx);

// A column on the left of the free area, resized by dragging its inner edge: starts 200 points
// wide, at least 96; a separator line along the inner edge. The side panels together take at most
// 60 % of the window's width, so that the central panel keeps 40 %: none is dragged past that, and
// where the window is too narrow for them as they were left, they shrink in proportion.
void begin_side_panel(Context& ctx, const char* id);
void end_side_panel(Context& ctx);

// Everything the other panels left.
void begin_central_panel(Context& ctx, const char* id);
void end_central_panel(Context& ctx);

// How large a floating window is: a dialog is at least 500 x 200 points and first shown 500 x 420;
// a question at least 300 x 100 and first shown 360 x 120; a tall window is a dialog first shown
// 560 points wide and as tall as the window leaves room for. Each stays inside the main window:
// never larger than it (its least size gives way where the main window is smaller), and moved
// back inside when the main window shrinks; what does not fit scrolls.
enum class WindowSize { dialog, question, tall };

// The record's name for a floating window's close button (it draws as a cross).
inline constexpr std::string_view close_button_label = "×";

// Whether Escape closes a floating window: as the context's keyboard_in_windows says, or always (a
// window the keyboard opened, which the keyboard closes too).
enum class EscapeCloses { as_preferred, always };

// A floating window titled (and identified by) `title`, shown while `open`; its close button, and
// Escape while it has the keyboard where the context's keyboard_in_windows allows, clear `open`.
// Movable and resizable. Draw the content only while the object converts to true (shown and not
// collapsed).
class FloatingWindow {
 public:
  FloatingWindow(Context& ctx, const char* title, bool& open, WindowSize size = WindowSize::dialog,
                 EscapeCloses escape = EscapeCloses::as_preferred);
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

// Inside a scroll area: how far its view is scrolled down, in whole pixels.
float scroll_offset();
// Inside a scroll area: the pixels of the content drawn so far that lie below its view (0 while
// the end is in view).
float content_below_view();
// Brings the end of the content drawn so far into view in the next frame, which the caller asks
// for.
void scroll_to_end();
// Scrolls the view in the next frame, which the caller asks for, so that the point `below` pixels
// under the cursor is at the view's top (or as near as the content lets it).
void scroll_to_below_cursor(float below);
// Scrolls the view in the next frame to `offset` (as scroll_offset gives it).
void set_scroll_offset(float offset);
// Inside a scroll area: the height of its view, in pixels.
float view_height();
// Puts the next widget, `width` pixels wide and a frame high, at the middle of the view's bottom
// edge, over what is drawn there. Call after the content, and only while some of it lies below
// the view, so that the widget does not lengthen it.
void place_at_view_bottom(float width);

// Widgets. Labels are shown exactly as given (no "##" handling); `id` only tells apart widgets
// with equal labels.
bool button(Context& ctx, std::string_view label, const char* hover_text = nullptr);
// A greyed one stands for something that cannot be used now, yet can still be selected. A label
// wider than the row ends in "…" and shows whole under the pointer (the record keeps it whole,
// with the hover text).
bool selectable(Context& ctx, std::string_view label, bool selected, float width = 0,
                bool greyed = false);
// The text cut between two characters and ended in "…" so that it takes at most `width` pixels
// (just "…" when nothing more fits); the text itself when it fits.
std::string cut_to_width(std::string_view text, float width);
void label(Context& ctx, std::string_view text);
// A label on a row of fields, lowered to sit on their text's line.
void field_label(Context& ctx, std::string_view text);
void wrapped_label(Context& ctx, std::string_view text);
// The lines a label wrapped at `width` pixels takes, and the label drawn from where it starts in
// that many lines (counted for the same text, width and `fixed_length`), as wide as `width`: a long
// text is then read only up to its last line in view. Right-to-left text is wrapped in its logical
// order and each line in view reordered for display; its first `fixed_length` bytes (a message's
// time and author) read left to right whatever follows, the rest in the direction of its first
// letter.
int wrapped_line_count(std::string_view text, float width, std::size_t fixed_length = 0);
void wrapped_label(Context& ctx, std::string_view text, float width, int lines,
                   std::size_t fixed_length = 0);
void heading(Context& ctx, std::string_view text);
// A heading on a row of buttons: the row is as high whether the buttons are there or not.
void panel_heading(Context& ctx, std::string_view text);
void separator(Context& ctx);
bool checkbox(Context& ctx, const char* label, bool& value);
// One choice among several, as a round button with its label; true when clicked (on either).
bool radio_button(Context& ctx, std::string_view label, bool selected);
// A wrapped label in the theme's quieter colour: a line that explains the item above it.
void quiet_label(Context& ctx, std::string_view text);
// How far a check box's label starts right of the box's left edge, in pixels.
float checkbox_label_offset();
// Sets the rows that follow in by `width` pixels, until the matching unindent.
void indent(float width);
void unindent(float width);
void same_line(Context& ctx);

enum class FieldFilter { none, ascii_digits };

// The single-line field just drawn was left with Enter in this frame.
bool field_entered();

// A key of the interface's own shortcuts, pressed with exactly the modifiers given.
enum class Key { up, down, enter, escape, k, f };
struct Chord {
  Key key;
  bool ctrl = false;
  bool alt = false;
  bool shift = false;
  bool repeats = false;  // a held key counts again at the keyboard's repeat rate
};
bool chord_pressed(Chord chord);

// The next widget takes the keyboard when its floating window opens. The focus lands in the next
// frame, which is then drawn without waiting for input: a key typed first would be lost to it.
void focus_next_when_window_appears(Context& ctx);

// A single-line field named `name` in the record; width 0 fills the row. True when its text
// changed in this frame.
bool text_field(Context& ctx, const char* name, std::string& text,
                FieldFilter filter = FieldFilter::none, float width = 0);

// A multi-line field one text row high that grows with its lines (up to `max_height` pixels, then
// scrolls), showing `hint` while empty. Its text is shown shaped and in display order, wrapped at
// the field's width, each paragraph in the direction of its first letter; the caret stands where
// the next character typed will appear, arrow keys move in the text's logical order, and Backspace
// and Delete take whole grapheme clusters (multiline_field.cpp). Enter inserts a line break unless
// `keys` make it submit. A text the caller changes while the field has the keyboard is what the
// field then shows. Escape leaves the text as it is.
bool multiline_field(Context& ctx, const char* name, std::string& text, const char* hint,
                     float width, float max_height, const FieldKeys& keys = {});

// The height multiline_field will take for this text at this width, in pixels.
float multiline_field_height(const std::string& text, float width, float max_height);

// Rows of selectable labels, drawn only while in view, of which the one whose label equals
// `selection` is highlighted: a click selects the row's label, or clears the selection when the row
// was the selected one. True when the selection changed. `count_of`, when given, gives each row a
// number shown beside its label while it is not 0 (the row's record carries it as its text).
// `after_row`, when given, is called after each row drawn, while the row is the last item (to add
// its hover text or a mark). `flagged`, when given, says which rows' counts show "@" before the
// number (a room whose unread messages name the user).
bool selection_list(Context& ctx, std::size_t count,
                    const std::function<std::string_view(std::size_t)>& label_of,
                    std::string& selection,
                    const std::function<std::uint32_t(std::size_t)>& count_of = nullptr,
                    const std::function<void(std::size_t)>& after_row = {},
                    const std::function<bool(std::size_t)>& flagged = {});

// The count mark selection_list draws beside the label of the item just drawn ("3", or "@ 3"
// where `flagged`).
void count_mark(Context& ctx, std::string_view label, std::uint32_t count, bool flagged = false);

// A row of its own, a text line high and `width` wide: `text` centred on a thin rule across it,
// as between the days of a list. The record holds it as a separator labelled `text`.
void labelled_rule(Context& ctx, std::string_view text, float width);

// A number a panel keeps between frames under `name`; none until kept.
inline std::optional<std::uint64_t> kept_number(const Context& ctx, std::string_view name) {
  const auto found = ctx.kept_numbers.find(name);
  if (found == ctx.kept_numbers.end()) return std::nullopt;
  return found->second;
}
inline void keep_number(Context& ctx, std::string_view name, std::uint64_t value) {
  const auto found = ctx.kept_numbers.find(name);
  if (found != ctx.kept_numbers.end()) {
    found->second = value;
  } else {
    ctx.kept_numbers.emplace(std::string(name), value);
  }
}

// Horizontal space between items of a row, and vertical space between rows, in pixels.
float item_spacing();
float row_spacing();
// Width of the region left on the current row, its height below the cursor, and the width of a
// text, in pixels.
float available_width();
float available_height();
float text_width(std::string_view text);
// Height of a line of text, and of a framed widget (a button, a single-line field), in pixels.
float text_line_height();
float frame_height();

// Where the next item goes, in screen pixels.
struct Point {
  float x = 0, y = 0;
};
Point cursor_position();
void set_cursor_position(Point at);

// Parts of the one-line selectable just drawn from `text` (bytes [begin, end) of it, as drawn)
// marked as found, as with a highlighter. The record holds each as a mark "found" whose text is
// the part.
struct TextSpan {
  std::size_t begin = 0;
  std::size_t end = 0;
};
void mark_found(Context& ctx, std::string_view text, const std::vector<TextSpan>& spans);

// Whether Ctrl and the letter's key (a to z) were pressed together in this frame, without Alt or
// Shift, wherever the keyboard is.
bool ctrl_shortcut_pressed(char letter);

// A list of `count` items from the cursor down, of which only those in view are drawn: item i
// starts `top_of(i)` pixels below the list's top (never above the one before it), and the list is
// `height` pixels tall. `draw(i)` draws item i with the cursor at its top, for each item in view
// in order; the cursor ends below the list. Returns how many items start below the view.
std::size_t tall_list(std::size_t count, float height,
                      const std::function<float(std::size_t)>& top_of,
                      const std::function<void(std::size_t)>& draw);

// Widgets drawn while one is alive belong to item `index` of a list: equal labels in different
// items (a "Kick" in every member's row) are different widgets.
class ItemScope {
 public:
  explicit ItemScope(std::size_t index);
  ~ItemScope();
  ItemScope(const ItemScope&) = delete;
  ItemScope& operator=(const ItemScope&) = delete;
};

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
  // After the row's last item: a label in the room left between the items before the row and
  // those of the row, at its left end; false (and nothing drawn) when it does not fit there.
  bool label_in_gap(std::string_view text);

 private:
  void place(float width);

  Context& ctx_;
  float right_;     // screen x where the next item ends
  float top_;       // screen y of the row
  float resume_x_;  // where the cursor was when the row started
  bool placed_ = false;
};

// Text of any length. Every label, heading and widget text of this layer is drawn through these,
// so that one widget never builds more of a draw list than what is in view shows. They take the
// UTF-8 text exactly as it is to be drawn, line breaks included; anything that rewrites a text for
// display does so before.

// What `utf8` takes in the current font, wrapped at `wrap_width` pixels (0: only at line breaks).
struct TextExtent {
  int lines = 0;
  float width = 0;   // of the widest line, rounded up to whole pixels
  float height = 0;  // lines times the font's line height
};
// With the window's fonts, text is shaped and wrapped where its script allows a break, its parts
// read as `order` says (text_lines.hpp); with Dear ImGui's built-in font, it is measured and
// wrapped as Dear ImGui does.
TextExtent measure_text(std::string_view utf8, float wrap_width = 0,
                        const ReadingOrder& order = ReadingOrder::label());

// What a caller does with the lines drawn. Under Dear ImGui's built-in font, `show` gives the form
// a line of the text (its bytes from `from` on) is drawn in, in place of those bytes (right-to-left
// text reordered), and `drawn` hears of each piece of text drawn (the fonts are asked for its
// characters). Shaped text is put in display order as it is laid out, its parts isolated as `order`
// says (a label: the whole text in its own direction; a message: its time and author read left to
// right, then its text in its own direction), and `boxed` hears how many glyphs were drawn as the
// font's box. Any may be empty. With `rows` (for the record), each line drawn is added to it as
// drawn.
struct LineHooks {
  std::function<std::string_view(std::string_view line, std::size_t from)> show;
  std::function<void(std::string_view)> drawn;
  ReadingOrder order = ReadingOrder::label();
  std::function<void(int)> boxed;
  std::vector<DrawnRow>* rows = nullptr;
};

// Draws `utf8` with its first line's top left corner at `at` (screen pixels), wrapped as
// measure_text wraps it: only the lines inside the draw list's clip rectangle, each cut to the part
// of it inside.
void draw_text(ImDrawList& draw, ImVec2 at, unsigned int colour, std::string_view utf8,
               float wrap_width = 0, const LineHooks* hooks = nullptr);

// The text as one item at the cursor, placed and sized as Dear ImGui places text, or given the
// extent a caller measured before.
void text_item(std::string_view utf8, float wrap_width = 0, const LineHooks* hooks = nullptr);
void text_item(std::string_view utf8, float wrap_width, const TextExtent& extent,
               const LineHooks* hooks = nullptr);

// The wrap width for text that wraps at the end of the current region.
float wrap_width_to_region_end();

// What changed in a text since its layout was made: its first `unchanged_prefix` bytes and its
// last `unchanged_suffix` bytes are as they were.
struct TextEdit {
  std::size_t unchanged_prefix = 0;
  std::size_t unchanged_suffix = 0;
};

// Brings `layout` to `utf8` wrapped at `wrap_width` in the current font, redoing only the lines
// from the edit on, up to where they meet the old lines again; for another width or font, or with
// no lines yet, all of them. The text reads as `order` says, as for measure_text.
void update_layout(TextLayout& layout, std::string_view utf8, float wrap_width, TextEdit edit,
                   const ReadingOrder& order = ReadingOrder::label());

// The text as one item at the cursor, as text_item, drawn from its kept layout: the lines in view
// are found by search, so the cost does not grow with the text's length.
void text_item(std::string_view utf8, const TextLayout& layout, const LineHooks* hooks = nullptr);

// The same for a text in two parts, `head` then `rest`, laid out as one: neither is copied.
void text_item(std::string_view head, std::string_view rest, const TextLayout& layout,
               const LineHooks* hooks = nullptr);
// Draws a text in two parts from its kept layout with its first line's top left corner at
// `top_left` (screen pixels), as draw_text draws: only the lines inside the clip rectangle.
void draw_layout(ImDrawList& draw, ImVec2 top_left, unsigned int colour, std::string_view head,
                 std::string_view rest, const TextLayout& layout, const LineHooks* hooks = nullptr);

// Whether `layout` holds for a text of `text_size` bytes wrapped at `wrap_width` in the current
// font (a text is taken to keep its length only while it stays the same).
bool layout_fits(const TextLayout& layout, std::size_t text_size, float wrap_width);

// A wrapped label drawn from a kept layout; see update_layout.
void wrapped_label(Context& ctx, std::string_view text, const TextLayout& layout);

// A label of `fixed` (read left to right, like a message's time and author) followed by `text`,
// wrapped at `width`, for a text too long to copy or wrap in every frame: it is laid out once
// under `name` and kept while it is drawn in every frame, and only its lines in view are read.
void wrapped_label(Context& ctx, std::string_view name, std::string_view fixed,
                   std::string_view text, float width);

// Menus of commands and the clipboard. A right-click on an item opens its menu beside the pointer,
// which stays until a command is chosen or a click lands elsewhere.

// Whether the last item drawn was clicked with the right button in this frame.
bool last_item_right_clicked();
// Opens the menu `id` of the current window; draw it with Menu in every frame, at one place.
void open_menu(const char* id);
class Menu {
 public:
  // The record names it `id`. Draw its commands only while the object converts to true.
  Menu(Context& ctx, const char* id);
  ~Menu();
  Menu(const Menu&) = delete;
  Menu& operator=(const Menu&) = delete;
  explicit operator bool() const { return open_; }
  // A command; true when it was chosen, which closes the menu.
  bool command(std::string_view label);

 private:
  Context& ctx_;
  std::string outer_window_;
  bool open_ = false;
};

// The desktop's clipboard now holds `text`, up to a NUL character if it has one.
void set_clipboard_text(std::string_view text);

// Names and what is drawn by hand (layout_names.cpp).

// Whether the theme's background is dark, for the colours chosen per theme (colours.hpp); and the
// theme's text colour.
bool dark_theme();
Colour text_colour();

// A name (a user, room or server id) as the interface shows it: each direction control and
// invisible format character (format_characters.hpp) a small framed mark with its short name
// ("RLO"), obeyed never, and each run between them read in its own direction, apart from what
// stands around it. Only its first kilobyte is laid out: a longer name ends in "…" however wide
// its row. The width it takes:
float name_width(std::string_view name);
// Draws it with its left end at `at` (its line's top), in at most `most_width` pixels (0: no
// limit), ending in "…" when it is cut; returns the width it took. Its row, as drawn, joins `rows`
// when given (each mark written as "[RLO]").
float draw_name(Context& ctx, Point at, std::string_view name, Colour colour, float most_width = 0,
                std::vector<DrawnRow>* rows = nullptr);
// The start of a name for a hover text: its first `most` bytes (cut between characters) and "…"
// when it goes on.
std::string start_of_name(std::string_view name, std::size_t most = 256);

// Text drawn at a place of the current window in a colour, as a label draws it: wrapped at
// `wrap_width` (0: only at line breaks), or as its kept layout says; only its lines in view, each
// read in the text's own direction. Each row drawn joins `rows` when given.
void draw_text_at(Context& ctx, Point at, std::string_view text, Colour colour, float wrap_width,
                  std::vector<DrawnRow>* rows = nullptr);
void draw_text_at(Context& ctx, Point at, std::string_view text, const TextLayout& layout,
                  Colour colour, std::vector<DrawnRow>* rows = nullptr);

// A rectangle filled with a colour, under what is drawn after it.
void fill_rect(const Rect& rect, Colour colour);

// An item `width` x `height` at the cursor for what the caller draws by hand over it: it takes
// clicks, and record_last_item records it.
void hand_drawn_item(float width, float height);

// A small sign at `at` (its line's top) whose hover text says what it stands for; the record has
// it as a mark named `name` holding the hover text.
void sign_at(Context& ctx, Point at, std::string_view sign, Colour colour, std::string_view name,
             std::string_view hover_text);

// Records a widget drawn by hand (for example the message list's lines) from ImGui's last item,
// with the rows it drew.
void record_last_item(Context& ctx, WidgetKind kind, std::string_view label, bool selected = false,
                      std::string_view text = {}, std::vector<DrawnRow> drawn = {});

}  // namespace vesper::ui
